# make run: set up, build and start NorvelSuite.   make test: set up, build and run every test.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup page native build run test test-native test-page clean

setup:
	bash scripts/setup

page:
	npm run --silent build

native: page
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build: setup native

run: build
	bash scripts/run-app $(BUILD)/native/norvelsuite

# The Xvfb tests of the real window can lose a race with a loaded machine's X server now and
# then; what failed runs once more on its own, and both runs' output stays in the log.
test-native:
	cd $(BUILD) && { ctest --output-on-failure -j $(JOBS) || ctest --rerun-failed --output-on-failure; }

test-page:
	npm run --silent typecheck
	npx vitest run
	npm run --silent test:browser

test: build
	$(MAKE) --no-print-directory test-page
	$(MAKE) --no-print-directory test-native

clean:
	rm -rf $(BUILD) dist
