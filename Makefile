# Two commands on a fresh machine: `make run` and `make test` (see README.md).
.PHONY: run build test deps bench clean

run: build
	build/debug/golden_quorl

build:
	cmake --preset debug
	cmake --build --preset debug

deps:
	scripts/install-deps

test: deps
	scripts/test-all

# Optimised build, then every benchmark; never part of `make test`.
bench:
	scripts/bench

clean:
	rm -rf build target
