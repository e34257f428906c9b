# Front door: configures and builds with CMake and Ninja, and runs CTest.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
PREFIX ?= /usr/local
# More options for every CMake configure here, e.g. -DLEV2BMP_WERROR=ON (CI).
CMAKE_FLAGS ?=

.PHONY: all build configure test test-plain test-sanitize demo install fuzz bench clean web test-web \
        windows test-windows

all: build

configure:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, in a plain build and in an address/undefined sanitizer build.
test: test-plain test-sanitize

# A build configured without GoogleTest has no tests: ctest then fails rather than passes.
test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DLEV2BMP_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) build-clang build-fuzz $(WEB_BUILD) $(WEB_SITE) $(WINDOWS_BUILD)

# Writes the sample level set of our own and converts one of its levels.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target lev2bmp sample_levels
	$(BUILD)/tools/sample_levels $(BUILD)/sample
	cd $(BUILD)/sample && ../lev2bmp LEVEL01.SM1 > /dev/null
	@echo "$(abspath $(BUILD)/sample/LEVEL01.BMP)"

# Installs bin/lev2bmp and share/man/man1/lev2bmp.1 under PREFIX.
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target lev2bmp
	cmake --install $(BUILD) --prefix $(abspath $(PREFIX))

# Times the converter against writing a file of the bitmap's length, in a
# Release build of its own.
bench:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target lev2bmp bench_lev2bmp
	$(BENCH_BUILD)/bench/bench_lev2bmp $(BENCH_BUILD)/lev2bmp

# A fuzz run of the whole conversion with libFuzzer (clang). FUZZ_RUNS bounds it.
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS ?= 20000
# A run that takes 10 seconds counts as a hang.
FUZZ_FLAGS ?= -runs=$(FUZZ_RUNS) -max_len=65536 -timeout=10
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DLEV2BMP_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/tools/sample_levels $(FUZZ_BUILD)/sample
	$(FUZZ_BUILD)/tests/fuzz/fuzz_seeds $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/sample
	# The target works in a directory of its own, so the corpus is named in full.
	$(FUZZ_BUILD)/tests/fuzz/fuzz_conversion $(FUZZ_FLAGS) $(abspath $(FUZZ_BUILD)/corpus)

# The page: the converter built to WebAssembly with Emscripten, and a static
# site in $(WEB_SITE) to serve from any folder.
WEB_BUILD ?= build-wasm
WEB_SITE ?= build-web
# Debian's emscripten finds its node modules (acorn) there; another node does not look there itself.
web: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
# The zip library comes from npm, pinned in web/package-lock.json, and is
# copied in with its licence, so that the site needs nothing from elsewhere.
WEB_FILES = index.html style.css app.js viewer.js tile_sheet.js api.js worker.js sw.js
web:
	emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WEB_BUILD) -j $(JOBS)
	cd web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	rm -rf $(WEB_SITE)
	mkdir -p $(WEB_SITE)
	cp $(addprefix web/,$(WEB_FILES)) $(WEB_BUILD)/lev2bmp.js $(WEB_BUILD)/lev2bmp.wasm $(WEB_SITE)/
	cp web/node_modules/fflate/umd/index.js $(WEB_SITE)/fflate.js
	cp web/node_modules/fflate/LICENSE $(WEB_SITE)/fflate-LICENSE.txt

# Drives the page in headless Chromium against the command-line program.
test-web: build web
	cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	node tests/web/web_test.mjs --site $(WEB_SITE) --program $(BUILD)/lev2bmp \
	    --samples $(BUILD)/tools/sample_levels --fixtures $(BUILD)/tests/web/web_levels \
	    --screenshots docs

# A Windows build made here with MinGW-w64: $(WINDOWS_BUILD)/lev2bmp.exe.
WINDOWS_BUILD ?= build-windows
windows:
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target lev2bmp

# The suite against the Windows build, run under Wine with a prefix of its own
# in $(WINDOWS_BUILD) (set up at the first run, in a few seconds).
test-windows: windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure --no-tests=error -j $(JOBS)
