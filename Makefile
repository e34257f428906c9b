# Front door: configures and builds with CMake and Ninja, in the configurations
# of CMakePresets.json (one build folder each), and runs CTest. Every target
# first makes sure that the Debian packages it needs are installed
# (tools/ensure-deps.sh; ENSURE_DEPS=true skips that step).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# More options for every CMake configure here, e.g. -DLEV2BMP_WERROR=ON (CI).
CMAKE_FLAGS ?=
ENSURE_DEPS ?= tools/ensure-deps.sh

.PHONY: all deps build configure test test-plain test-sanitize test-clang demo install fuzz bench \
        bench-web clean web test-web windows test-windows package test-package

all: build

# Once for each make, for all the targets it was asked for.
deps:
	@$(ENSURE_DEPS) $(or $(MAKECMDGOALS),all)

configure: deps
	cmake --preset plain $(CMAKE_FLAGS)

build: configure
	cmake --build --preset plain -j $(JOBS)

# The whole suite, in a plain build and in an address/undefined sanitizer build.
test: test-plain test-sanitize

# A build configured without GoogleTest has no tests: ctest then fails rather than passes.
test-plain: build
	ctest --preset plain -j $(JOBS)

test-sanitize: deps
	cmake --preset sanitize $(CMAKE_FLAGS)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The plain build and its suite with clang (CI does this beside the g++ build).
test-clang: deps
	cmake --preset clang $(CMAKE_FLAGS)
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

clean:
	rm -rf build build-asan build-clang build-bench build-fuzz build-wasm build-web build-windows \
	       build-package build-packages

# Writes the sample level set of our own and converts one of its levels.
demo: configure
	cmake --build --preset plain -j $(JOBS) --target lev2bmp sample_levels
	build/tools/sample_levels build/sample
	cd build/sample && ../lev2bmp LEVEL01.SM1 > /dev/null
	@echo "$(abspath build/sample/LEVEL01.BMP)"

# Installs bin/lev2bmp and share/man/man1/lev2bmp.1 under PREFIX.
install: configure
	cmake --build --preset plain -j $(JOBS) --target lev2bmp
	cmake --install build --prefix $(abspath $(PREFIX))

# Times the converter against the floor of its job (bench/floor.cc) and dd, in
# a Release build of its own: converting again over the bitmaps left, then
# every run making its bitmap anew.
bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target lev2bmp bench_lev2bmp web_levels
	build-bench/bench/bench_lev2bmp build-bench/lev2bmp
	build-bench/bench/bench_lev2bmp --new build-bench/lev2bmp

# The page's converter against the command-line program on the largest
# standing level, in headless Chromium (needs make web and the browser test's
# packages, which make test-web installs).
bench-web: web
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target lev2bmp bench_lev2bmp web_levels
	cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	rm -rf build-bench/web-level
	build-bench/bench/bench_lev2bmp --write build-bench/web-level largest
	node bench/web_bench.mjs --site build-web --level build-bench/web-level --program build-bench/lev2bmp \
	    --fixtures build-bench/tests/web/web_levels

# A fuzz run of the whole conversion with libFuzzer (clang). FUZZ_RUNS bounds it.
FUZZ_RUNS ?= 20000
# A run that takes 10 seconds counts as a hang.
FUZZ_FLAGS ?= -runs=$(FUZZ_RUNS) -max_len=65536 -timeout=10
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	build-fuzz/tools/sample_levels build-fuzz/sample
	build-fuzz/tests/fuzz/fuzz_seeds build-fuzz/corpus build-fuzz/sample
	# The target works in a directory of its own, so the corpus is named in full.
	build-fuzz/tests/fuzz/fuzz_conversion $(FUZZ_FLAGS) $(abspath build-fuzz/corpus)

# The page: the converter built to WebAssembly with Emscripten (emcmake finds
# any Emscripten's toolchain), and a static site in build-web/ to serve from
# any folder. The site's zip library comes from npm, pinned in
# web/package-lock.json; the install copies it in, so that the site needs
# nothing from elsewhere.
web: deps
	emcmake cmake --preset wasm
	cmake --build --preset wasm -j $(JOBS)
	cd web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	rm -rf build-web
	cmake --install build-wasm --prefix $(abspath build-web)

# Drives the page in headless Chromium against the command-line program.
test-web: build web
	cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	node tests/web/web_test.mjs --site build-web --program build/lev2bmp \
	    --samples build/tools/sample_levels --fixtures build/tests/web/web_levels \
	    --screenshots docs

# A Windows build made here with MinGW-w64: build-windows/lev2bmp.exe.
windows: deps
	cmake --preset windows $(CMAKE_FLAGS)
	cmake --build --preset windows -j $(JOBS) --target lev2bmp

# The suite against the Windows build, run under Wine with a prefix of its own
# in build-windows (set up at the first run, in a few seconds).
test-windows: windows
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows -j $(JOBS)

# The packages, in build-packages/: a .deb from a Release build of its own,
# the Windows program in a zip, and the page's site in a zip.
package: deps windows web
	cmake --preset package $(CMAKE_FLAGS)
	cmake --build --preset package -j $(JOBS) --target lev2bmp
	rm -rf build-packages
	for build in build-package build-windows build-wasm; do \
	    cpack --config $$build/CPackConfig.cmake -B $(abspath build-packages) || exit; done
	rm -rf build-packages/_CPack_Packages

# Unpacks each package and runs what it holds; the Windows program runs in the
# Wine prefix of test-windows.
test-package: package build
	WINEPREFIX=$(abspath build-windows/wine-prefix) tests/package_test.sh build-packages build build-web
