# Top-level entry points. `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# Sanitizers of the build in BUILD_DIR: empty, address or thread (see cmake/Sanitizers.cmake).
SANITIZE ?=

.PHONY: deps configure build run test test-asan test-tsan tidy format format-check clean

deps:
	scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKAPP_WERROR=ON -DKAPP_SANITIZE=$(SANITIZE)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The application, on filter 2: in a window where a display exists. Elsewhere the headless
# driver's built-in run: the start, the camera screen, a 5-second recording through its record
# button, then the movie ("movie: PATH"), the library's records and a shot of the camera screen
# (quibcam-shots/camera_screen.png), in a new application home under the current folder
# (quibcam-home, or quibcam-home-2, ... when taken).
run: build
	$(BUILD_DIR)/quibcam --headless-if-no-display --filter 2

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The whole suite again, built with AddressSanitizer, its leak checker and UndefinedBehaviorSanitizer
# (any finding fails its test), in a build folder of its own.
test-asan:
	$(MAKE) test BUILD_DIR=build-asan SANITIZE=address

# The same under ThreadSanitizer, run by hand.
test-tsan:
	$(MAKE) test BUILD_DIR=build-tsan SANITIZE=thread

# clang-tidy's checks of .clang-tidy over the project's own .cpp files (not the generated ones),
# with the compile commands of the build in BUILD_DIR. Findings are warnings and do not fail it;
# a file clang cannot compile does.
tidy: build
	@command -v run-clang-tidy > /dev/null || { echo "make tidy needs clang-tidy (Debian package clang-tidy)"; exit 1; }
	run-clang-tidy -p $(BUILD_DIR) -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option \
	  '^$(CURDIR)/(?!$(BUILD_DIR)/).*\.cpp$$'

# The project's own C++ files as git knows them, laid out by .clang-format.
FORMATTED = $(shell git ls-files '*.cpp' '*.h')

format:
	clang-format -i $(FORMATTED)

# Fails, naming each file and line, where a file drifts from .clang-format.
format-check: deps
	@clang-format --dry-run -Werror $(FORMATTED) && echo "format-check: $(words $(FORMATTED)) files laid out by .clang-format"

clean:
	rm -rf $(BUILD_DIR)
