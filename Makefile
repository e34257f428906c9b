# Front door: configures and builds with CMake and Ninja, and runs CTest.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: all build test test-plain test-sanitize demo fuzz bench clean

all: build

build:
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, in a plain build and in an address/undefined sanitizer build.
test: test-plain test-sanitize

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DLEV2BMP_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz

# Writes the sample level set of our own and converts one of its levels.
demo: build
	$(BUILD)/tools/sample_levels $(BUILD)/sample
	cd $(BUILD)/sample && ../lev2bmp LEVEL01.SM1 > /dev/null
	@echo "$(abspath $(BUILD)/sample/LEVEL01.BMP)"

# Times the converter against writing a file of the bitmap's length.
bench:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bench/bench_lev2bmp $(BUILD)/lev2bmp
