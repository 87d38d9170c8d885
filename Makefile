# The project's entry points. `make test` is what CI runs.
.PHONY: all setup run test bench format clean

JOBS ?= $(shell nproc)

all: test

setup:
	@scripts/setup

run: setup
	@cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS)
	@scripts/run build/release

test: setup
	@cmake --preset test >/dev/null
	@cmake --build build/test -j $(JOBS)
	@ctest --test-dir build/test -j $(JOBS) --output-on-failure --timeout 300

bench: setup
	@cmake --preset bench >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@bench/run build/bench

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
