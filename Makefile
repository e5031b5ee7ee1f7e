# Two entry points for a fresh Debian 12 machine (as root): `make test` and `make demo`.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
DEMO_BUILD ?= build-demo
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
TSAN_BUILD ?= build-tsan
# The tests of the work done on several threads: the ordered pool, the copies, and the
# send and import commands built on them.
TSAN_TESTS ?= OrderedWork|DeliveryEdges|ParallelCopies|StagingTest|DeliverTest|SendFiles|SendPhotos|ImportCard|ImportInterrupted|ImportVerify|ImportSharedKey|ImportSend|BackupSafety|DiskFaults|OneFileFaults|GuardTest

.PHONY: deps configure build test fuzz tsan demo bench clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory fuzz

# The helper's tests of its threads, built with ThreadSanitizer; any report fails them.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -R '^($(TSAN_TESTS))\.'

# The fuzz targets need clang's libFuzzer; they run for a bounded time each.
fuzz: deps
	@if command -v clang++ >/dev/null 2>&1; then \
	  cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSORVANE_FUZZ=ON && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) && \
	  bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS); \
	else echo "clang++ not found: fuzz targets skipped"; fi

# Only what the demo runs: the helper, and the app with the helper in its bundle, in Release.
DEMO_TARGETS = sorvane $(if $(wildcard Kestrune/CMakeLists.txt),kestrune_bundle)

demo: deps
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	bash scripts/demo.sh $(DEMO_BUILD)

bench:
	bash scripts/install-deps.sh
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	bash bench/run-all.sh build-bench

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(DEMO_BUILD) build-bench
