# Two commands on a fresh machine: `make run` and `make test` (see README.md).
.PHONY: run build test deps clean

run: build
	build/debug/golden_quorl

build:
	cmake --preset debug
	cmake --build --preset debug

deps:
	scripts/install-deps

test: deps
	scripts/test-all

clean:
	rm -rf build target
