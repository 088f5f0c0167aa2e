# The two commands of the README do all the set-up on a fresh machine:
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run every test
# Both are quick the second time.

BUILD ?= build
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test test-fast bench clean

all: build

# Installs Debian packages and builds Botan once per machine; prints the prefix.
setup:
	@mkdir -p $(BUILD)
	@scripts/setup-deps.sh > $(BUILD)/deps-prefix.txt

configure: setup
	@cmake -S . -B $(BUILD) -DQUORVANE_DEPS_PREFIX="$$(tail -n1 $(BUILD)/deps-prefix.txt)" $(CMAKE_FLAGS) > $(BUILD)/configure.log || { cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@if [ -x $(BUILD)/app/quorvane ]; then cd $(BUILD)/app && ./quorvane; \
	 else echo "The program's window is not built yet; 'make test' runs what exists."; fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	@$(MAKE) test-hostile

# Benchmarks of the engine against its bounds and its peers; BENCH_ARGS
# passes options (for instance --size-mib 64, --strength2, --only kdf).
bench: build
	@$(BUILD)/bench/quorvane_bench --out $(BUILD)/bench/results.jsonl $(BENCH_ARGS)

# Everything but the key derivations at strengths 1 and 2.
test-fast: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) -LE slow

clean:
	rm -rf $(BUILD)

# ---- Hostile input: fuzzers and sanitizer builds ------------------------------
# Each in a build folder of its own under $(BUILD), configured from this tree;
# Botan and the other libraries stay as they are (uninstrumented).
#   test-hostile   (part of `make test`) every fuzz target for 20 s, all at once;
#                  the engine tests under ASan + UBSan; the file operations'
#                  tests under TSan
#   fuzz           every fuzz target for FUZZ_SECONDS, all at once
#   fuzz-corpus    writes the seed corpus in fuzz/corpus anew
FUZZ_BUILD = $(BUILD)/fuzz
ASAN_BUILD = $(BUILD)/asan
TSAN_BUILD = $(BUILD)/tsan
FUZZ_SECONDS ?= 600
HOSTILE_CMAKE = cmake -S . -DQUORVANE_DEPS_PREFIX="$$(tail -n1 $(BUILD)/deps-prefix.txt)" \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
# The sanitizers of clang 14 and gcc 12 cannot place their shadow memory under
# the widest address-space randomisation of newer kernels: switch it off where
# the system allows that, for the builds too (they run instrumented tools and
# list the tests).
NORANDOM = $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)

.PHONY: test-hostile fuzz fuzz-corpus fuzz-build sanitize-build hostile-fuzz hostile-asan hostile-tsan

fuzz-build: setup
	@mkdir -p $(FUZZ_BUILD)
	@$(HOSTILE_CMAKE) -B $(FUZZ_BUILD) -DQUORVANE_FUZZ=ON -DQUORVANE_BUILD_TESTS=OFF \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 > $(FUZZ_BUILD)/configure.log \
	  || { cat $(FUZZ_BUILD)/configure.log; exit 1; }
	@$(NORANDOM) cmake --build $(FUZZ_BUILD) -j$(JOBS) --target quorvane_fuzzers

sanitize-build: setup
	@mkdir -p $(ASAN_BUILD) $(TSAN_BUILD)
	@$(HOSTILE_CMAKE) -B $(ASAN_BUILD) -DQUORVANE_SANITIZE=address,undefined -DQUORVANE_BUILD_UI=OFF \
	  > $(ASAN_BUILD)/configure.log || { cat $(ASAN_BUILD)/configure.log; exit 1; }
	@$(HOSTILE_CMAKE) -B $(TSAN_BUILD) -DQUORVANE_SANITIZE=thread -DQUORVANE_BUILD_UI=OFF \
	  > $(TSAN_BUILD)/configure.log || { cat $(TSAN_BUILD)/configure.log; exit 1; }
	@$(NORANDOM) cmake --build $(ASAN_BUILD) -j$(JOBS) --target engine_tests
	@$(NORANDOM) cmake --build $(TSAN_BUILD) -j$(JOBS) --target engine_tests

test-hostile: fuzz-build sanitize-build
	@$(MAKE) -O -j3 hostile-fuzz hostile-asan hostile-tsan

hostile-fuzz:
	@cd $(FUZZ_BUILD)/fuzz && ctest -L fuzz -j$(JOBS) --output-on-failure

hostile-asan:
	@cd $(ASAN_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 $(NORANDOM) ctest -L engine -LE slow -j$(JOBS) --output-on-failure

# Key derivation is left out: Botan's own thread pool, uninstrumented, reads
# to TSan as racing with itself.
hostile-tsan:
	@cd $(TSAN_BUILD) && $(NORANDOM) ctest -L engine -R '^(Encryption|Decryption|FileFormat|ParallelDeflate)\.' -j$(JOBS) --output-on-failure

fuzz: fuzz-build
	@cd $(FUZZ_BUILD)/fuzz && QUORVANE_FUZZ_SECONDS=$(FUZZ_SECONDS) \
	  ctest -L fuzz -j$(JOBS) --timeout $$(( $(FUZZ_SECONDS) + 300 )) --output-on-failure

fuzz-corpus: fuzz-build
	@$(FUZZ_BUILD)/fuzz/fuzz_make_corpus fuzz/corpus files/languages/en.xml
