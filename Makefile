# The two commands of the README: `make run` and `make test`. `make build` builds only.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: all deps web build run test fuzz bench clean

all: build

deps:
	@scripts/install-deps

# The page's build output (web/build) is embedded into the program by the C++ build.
web: deps
	@scripts/build-web

build: web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run

# Every test: the C++ suites (plain, then under ASan+UBSan, the engine and API under TSan),
# the page's unit tests and the browser end-to-end tests, all through CTest.
test: build
	scripts/test-all
	@echo "make test: all suites passed"

# Every fuzz target for FUZZ_SECONDS each (default 300); `make test` runs them for 20 s each.
FUZZ_SECONDS ?= 300
fuzz: web
	scripts/fuzz $(FUZZ_SECONDS)

# Benchmarks print figures; they are not part of `make test` (see bench/README.md).
bench: build
	bench/run-all $(BUILD)

clean:
	rm -rf build build-asan build-tsan build-fuzz web/build
