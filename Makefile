# The two everyday commands. Both configure and build first.
JOBS ?= $(shell nproc)

.PHONY: build scan test test-asan test-tsan test-i386 bench fuzz soak clean

build:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

scan: build
	./tools/scan/run-demo.sh build

test: build
	ctest --preset release -j $(JOBS) --label-exclude slow
	ctest --preset release -j $(JOBS) --label-regex slow

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

test-i386:
	bash .ci/i386-gtest.sh build-i386-deps
	cmake --preset i386 >/dev/null
	cmake --build --preset i386 -j $(JOBS)
	ctest --preset i386 -j $(JOBS)

# 1000 feeder pages and 1000 start/cancel cycles through the driver (CTest runs 100).
soak: build
	DRAVIX_SOAK_PAGES=1000 DRAVIX_LIB_DIR=$(CURDIR)/build/lib ./build/bin/e2e_soak_test

# libFuzzer targets (clang): make fuzz SECONDS=N runs each for N seconds (default 60).
FUZZ_SECONDS := $(if $(filter command line,$(origin SECONDS)),$(SECONDS),60)
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

bench: build
	for b in build/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-debug build-asan build-tsan build-i386 build-i386-deps build-fuzz
