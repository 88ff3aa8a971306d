# make run: set up, build the program and start NorvelSuite.   make test: set up, build everything
# (tests and benchmarks too) and run every test.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# make install: the user's own prefix unless told otherwise (PREFIX=/usr/local as root);
# DESTDIR stages the tree for a package. The executable goes without its debug information;
# STRIP= (empty) installs it as built.
PREFIX ?= $(HOME)/.local
DESTDIR ?=
STRIP ?= strip
EXE ?= $(BUILD)/native/norvelsuite
# The Node.js that scripts/setup brings into the tree when the system's is too old (absent otherwise).
export PATH := $(CURDIR)/.node/bin:$(PATH)

.PHONY: setup page configure native program build run test test-groups test-native test-typecheck test-unit test-browser test-page lint \
  install uninstall clean

setup:
	bash scripts/setup

page:
	npm run --silent build

configure: page
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

native: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone (and the page compiled into it): what make run starts and make install puts.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target norvelsuite

build: setup native

run: setup program
	bash scripts/run-app $(EXE)

# make test's groups, each run even when one before it failed.
TEST_GROUPS ?= typecheck unit browser native

# ctest counts a skipped test apart from a passed one, but says why only in its log: the skipped
# ones are listed after its summary with their reasons.
test-native:
	@rm -f "$(abspath $(BUILD))/Testing/ctest-junit.xml"
	@cd $(BUILD) && { ctest --output-on-failure -j $(JOBS) --output-junit "$(abspath $(BUILD))/Testing/ctest-junit.xml"; \
	  status=$$?; python3 "$(CURDIR)/scripts/skipped-tests" "$(abspath $(BUILD))/Testing/ctest-junit.xml"; exit $$status; }

test-typecheck:
	npm run --silent typecheck

test-unit:
	npx vitest run

test-browser:
	npm run --silent test:browser

test-page: test-typecheck test-unit test-browser

# The page's lint (eslint.config.js); kept out of make test.
lint:
	npx eslint .

test: build
	$(MAKE) --no-print-directory test-groups

test-groups:
	@failed=""; \
	for group in $(TEST_GROUPS); do \
	  echo "== make test: $$group"; \
	  $(MAKE) --no-print-directory test-$$group || failed="$$failed $$group"; \
	done; \
	if [ -n "$$failed" ]; then echo "make test: failed group(s):$$failed"; exit 1; fi; \
	echo "make test: every group passed ($(TEST_GROUPS))"

$(EXE):
	$(MAKE) --no-print-directory setup program

install: $(EXE)
	python3 native/config/tools/desktop_install.py install --config native/config --executable "$(EXE)" \
	  --prefix "$(PREFIX)" --destdir "$(DESTDIR)" --strip "$(STRIP)"

uninstall:
	python3 native/config/tools/desktop_install.py uninstall --config native/config --prefix "$(PREFIX)" \
	  --destdir "$(DESTDIR)"

clean:
	rm -rf $(BUILD) dist
