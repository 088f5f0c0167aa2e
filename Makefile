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

# Benchmarks of the engine against its bounds and its peers; BENCH_ARGS
# passes options (for instance --size-mib 64, --strength2, --only kdf).
bench: build
	@$(BUILD)/bench/quorvane_bench --out $(BUILD)/bench/results.jsonl $(BENCH_ARGS)

# Everything but the key derivations at strengths 1 and 2.
test-fast: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) -LE slow

clean:
	rm -rf $(BUILD)
