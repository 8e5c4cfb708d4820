# Quillora: the commands a developer and CI use.
#   make run    install what is missing, build, start Quillora
#   make test   install what is missing, build with sanitizers, run every test
#   make bench  install what is missing, build optimised, run the benchmarks
#   make fuzz   install clang, build the fuzz harnesses, run each a while
#               (FUZZ_SECONDS each, default 60; not part of make test)
#   make screenshots  render every view to PNG files in build-screens/

JOBS ?= $(shell nproc)
CMAKE_GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)

BUILD_DIR := build
TEST_DIR := build-test
BENCH_DIR := build-bench
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: run test bench fuzz screenshots deps deps-fuzz build build-test build-bench build-fuzz clean

deps:
	@scripts/install-deps

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLORA_BUILD_TESTS=OFF -DQUILLORA_BUILD_BENCH=OFF

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target quillora

run: build
	./$(BUILD_DIR)/src/quillora

$(TEST_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(TEST_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQUILLORA_SANITIZE=ON \
	  -DQUILLORA_BUILD_TESTS=ON -DQUILLORA_BUILD_BENCH=OFF

build-test: deps $(TEST_DIR)/CMakeCache.txt
	cmake --build $(TEST_DIR) --parallel $(JOBS)

SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
CTEST := ctest --test-dir $(TEST_DIR) --output-on-failure --parallel $(JOBS) --no-tests=error

# Every test against PulseAudio, then the tests that need a sound server
# (label sound-server) again against PipeWire's PulseAudio service.
# A failing run ends with the failures' own lines, which long outputs
# would otherwise bury.
FAILURE_LINES := grep -h -B1 -A3 -E '^(FAIL!|XPASS)|ERROR: (Address|Leak)Sanitizer|runtime error:|\*\*\*Timeout'
test: build-test
	@status=0; rm -f $(TEST_DIR)/failures.txt; \
	echo "== every test, sound server: PulseAudio"; \
	$(SANITIZER_ENV) QUILLORA_TEST_SOUND_SERVER=pulseaudio scripts/test-env $(CTEST) \
	  || { status=1; $(FAILURE_LINES) $(TEST_DIR)/Testing/Temporary/LastTest.log > $(TEST_DIR)/failures.txt; }; \
	echo "== sound-server tests, sound server: PipeWire"; \
	$(SANITIZER_ENV) QUILLORA_TEST_SOUND_SERVER=pipewire scripts/test-env $(CTEST) -L sound-server \
	  || { status=1; $(FAILURE_LINES) $(TEST_DIR)/Testing/Temporary/LastTest.log >> $(TEST_DIR)/failures.txt; }; \
	if [ $$status -ne 0 ]; then echo "== what failed"; cut -c1-400 $(TEST_DIR)/failures.txt | head -150; fi; \
	exit $$status

$(BENCH_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BENCH_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Release \
	  -DQUILLORA_BUILD_TESTS=OFF -DQUILLORA_BUILD_BENCH=ON

build-bench: deps $(BENCH_DIR)/CMakeCache.txt
	cmake --build $(BENCH_DIR) --parallel $(JOBS)

bench: build-bench
	scripts/test-env ./$(BENCH_DIR)/bench/quillora-bench all

deps-fuzz: deps
	@scripts/install-deps fuzz

# libFuzzer comes with clang; Debian 12's clang 16 reads libstdc++ 12's C++23.
$(FUZZ_DIR)/CMakeCache.txt: | deps-fuzz
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQUILLORA_SANITIZE=ON -DQUILLORA_FUZZ=ON \
	  -DQUILLORA_BUILD_TESTS=OFF -DQUILLORA_BUILD_BENCH=OFF

build-fuzz: deps-fuzz $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) --parallel $(JOBS)

fuzz: build-fuzz
	scripts/test-env scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)


SCREENS_DIR := build-screens

# The tour runs from the optimised build folder's tool; the pictures go to
# build-screens/ (light and dark, UI scales 1.0 and 1.5).
screenshots: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target quillora-screens
	./$(BUILD_DIR)/screens/quillora-screens --output $(SCREENS_DIR)

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(SCREENS_DIR)
