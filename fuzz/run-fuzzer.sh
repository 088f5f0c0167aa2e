#!/bin/sh
# Runs one fuzz target: first every seed of the corpus in the source tree and
# every kept regression input, then new inputs for QUORVANE_FUZZ_SECONDS
# seconds (20 by default).
#
#   run-fuzzer.sh FUZZER SOURCE_DIR BINARY_DIR NAME [libFuzzer options...]
#
# New inputs go to BINARY_DIR/corpus/NAME, so later runs start from what
# earlier ones found and the source tree stays as it is; an input that breaks
# a property or crashes goes to BINARY_DIR/artifacts/NAME/, and the run fails.
set -eu
fuzzer=$1 src=$2 bin=$3 name=$4
shift 4

work=$bin/corpus/$name
artifacts=$bin/artifacts/$name
mkdir -p "$work" "$artifacts"
set -- "$@" "$work" "$src/corpus/$name"
if [ -d "$src/regressions/$name" ]; then
    set -- "$@" "$src/regressions/$name"
fi

# clang 14's sanitizers cannot place their shadow memory under the widest
# address-space randomisation of newer kernels; run without randomisation
# where the system lets us switch it off.
norandom=
if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom="setarch $(uname -m) -R"
fi

# llvm-14 installs its symbolizer off the PATH.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && ! command -v llvm-symbolizer >/dev/null 2>&1 &&
    [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
exec $norandom "$fuzzer" -max_total_time="${QUORVANE_FUZZ_SECONDS:-20}" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@"
