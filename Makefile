# The project's entry points. `make test` is what CI runs.
.PHONY: all setup run test bench fuzz format clean

FUZZ_SECONDS ?= 60
# make test fuzzes each target briefly; `make fuzz` runs them longer.
TEST_FUZZ_SECONDS ?= 15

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
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

bench: setup
	@cmake --preset bench >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@bench/run build/bench

fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@scripts/fuzz build/fuzz $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
