# Two commands on a fresh machine: `make run` and `make test` (see README.md).
.PHONY: run build test fuzz bench deps format clean

# Only the program and the reference tool; a first configure leaves the
# self-tests (and with them GoogleTest) out. A build folder configured with the
# tests keeps them.
run:
	@test -f build/debug/CMakeCache.txt || cmake --preset debug -DGOLDEN_BUILD_TESTS=OFF
	cmake --build --preset run
	build/debug/golden_quorl

# The debug configuration with every self-test.
build:
	cmake --preset debug
	cmake --build --preset debug

deps:
	scripts/install-deps

test: deps
	scripts/test-all

# Each fuzz target for FUZZ_SECONDS seconds (default 60).
fuzz:
	scripts/install-deps --fuzz
	scripts/fuzz

# Every C++ source in the project's format (.clang-format); make test checks it.
format:
	scripts/format

# Optimised build, then every benchmark; never part of `make test`.
bench:
	scripts/bench

clean:
	rm -rf build target
