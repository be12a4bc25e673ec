# Two commands on a fresh machine: `make run` and `make test` (see README.md).
.PHONY: run build test fuzz bench deps clean

run: build
	build/debug/golden_quorl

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

# Optimised build, then every benchmark; never part of `make test`.
bench:
	scripts/bench

clean:
	rm -rf build target
