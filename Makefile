# Front door: configures and builds with CMake and Ninja, in the configurations
# of CMakePresets.json (one build folder each), and runs CTest. Every target
# first makes sure that the Debian packages it needs are installed
# (tools/ensure-deps.sh; ENSURE_DEPS=true skips that step).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# More options for every CMake configure here, e.g. -DLEV2BMP_WERROR=ON (CI).
CMAKE_FLAGS ?=
ENSURE_DEPS ?= tools/ensure-deps.sh

.PHONY: all deps build configure test test-plain test-sanitize test-tsan test-clang demo install \
        fuzz bench bench-web bench-diff clean web test-web lint-web windows test-windows package \
        test-package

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

# The band drawing's, the unpacking's and the plane index's threads, and the
# runs that use them, under the thread sanitizer (build-tsan/).
test-tsan: deps
	cmake --preset tsan $(CMAKE_FLAGS)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-clang build-bench build-fuzz build-wasm build-web build-windows \
	       build-package build-packages

# Writes the sample level set of our own and converts one of its levels.
demo: configure
	cmake --build --preset plain -j $(JOBS) --target lev2bmp sample_levels
	build/tools/sample_levels build/sample
	cd build/sample && ../lev2bmp LEVEL01.SM1 > /dev/null
	@echo "$(abspath build/sample/LEVEL01.BMP)"

# Installs bin/lev2bmp, bin/lev2bmp-diff and their manual pages under PREFIX.
install: configure
	cmake --build --preset plain -j $(JOBS) --target lev2bmp lev2bmp-diff
	cmake --install build --prefix $(abspath $(PREFIX))

# Removes what make install put under PREFIX (give the same PREFIX), and only that.
.PHONY: uninstall
uninstall: configure
	cmake --build --preset plain -j $(JOBS) --target lev2bmp
	cmake -DBUILD_DIR=$(abspath build) -DPREFIX=$(abspath $(PREFIX)) -P cmake/uninstall.cmake

# Times the converter against the floor of its job (bench/floor.cc) and dd, in
# a Release build of its own: converting again over the bitmaps left, then
# every run making its bitmap anew.
bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target lev2bmp bench_lev2bmp web_levels
	build-bench/bench/bench_lev2bmp build-bench/lev2bmp
	build-bench/bench/bench_lev2bmp --new build-bench/lev2bmp

# lev2bmp-diff on two levels of 2048 x 2047 cells that differ in 100 cells,
# against one lev2bmp run on one of them, in the benchmark's Release build.
bench-diff: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target lev2bmp lev2bmp-diff diff_bench
	build-bench/bench/diff_bench build-bench/lev2bmp build-bench/lev2bmp-diff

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

# The page's pure modules under node's test runner, then the page driven in
# headless Chromium against the command-line program, the page with its
# samples, on a phone and opened from disk, and compare() against lev2bmp-diff.
test-web: build web
	node --test tests/web/unit/
	cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	node tests/web/web_test.mjs --site build-web --program build/lev2bmp \
	    --samples build/tools/sample_levels --fixtures build/tests/web/web_levels \
	    --screenshots docs
	node tests/web/page_test.mjs --site build-web --program build/lev2bmp --samples build/tools/sample_levels
	node tests/web/compare_test.mjs --site build-web --diff build/lev2bmp-diff --fixtures build/tests/web/web_levels \
	    --screenshots docs

# ESLint's recommended rules over the page's scripts and the tests' JavaScript
# (ESLint pinned in web/package-lock.json).
lint-web: deps
	cd web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	web/node_modules/.bin/eslint --config web/eslint.config.js web tests/web bench tools/bundle_page.mjs tools/embed_site.mjs

# A Windows build made here with MinGW-w64: build-windows/lev2bmp.exe and
# lev2bmp-diff.exe.
windows: deps
	cmake --preset windows $(CMAKE_FLAGS)
	cmake --build --preset windows -j $(JOBS) --target lev2bmp lev2bmp-diff

# Wine turns the names a Windows program uses into file names in the code set
# of the locale it starts in: with none set (a minimal container, env -i) that
# is ASCII, and a name such as 水ñandú cannot be created. The targets that run
# Wine give it a UTF-8 locale of their own, which every Debian system has.
WINE_LOCALE := LC_ALL=C.UTF-8

# The suite against the Windows build, run under Wine with a prefix of its own
# in build-windows. The prefix is set up (a few seconds the first time) and
# every process of that set-up waited for before the tests start, many at a
# time: a run started while Wine still updates a new prefix can fail at once.
WINE_PREFIX_ENV := $(WINE_LOCALE) WINEPREFIX=$(abspath build-windows/wine-prefix) WINEARCH=win64 \
                   WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
test-windows: windows
	cmake --build --preset windows -j $(JOBS)
	$(WINE_PREFIX_ENV) wineboot --init
	$(WINE_PREFIX_ENV) wineserver --wait
	$(WINE_LOCALE) ctest --preset windows -j $(JOBS)

# The packages, in build-packages/: a .deb from a hardened Release build of its
# own, the Windows program in a zip, and the page's site in a zip.
package: deps windows web
	cmake --preset package $(CMAKE_FLAGS) -DLEV2BMP_HARDEN=ON
	cmake --build --preset package -j $(JOBS) --target lev2bmp lev2bmp-diff
	rm -rf build-packages
	for build in build-package build-windows build-wasm; do \
	    cpack --config $$build/CPackConfig.cmake -B $(abspath build-packages) || exit; done
	rm -rf build-packages/_CPack_Packages

# Unpacks each package and runs what it holds; the Windows program runs in the
# Wine prefix of test-windows.
test-package: package build
	$(WINE_LOCALE) WINEPREFIX=$(abspath build-windows/wine-prefix) \
	    tests/package_test.sh build-packages build build-web
