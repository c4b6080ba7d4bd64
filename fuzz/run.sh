#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, seeded with
# the JSONTestSuite corpus. A finding stops the run with its input saved in
# build/fuzz/artifacts/.
# Usage: fuzz/run.sh [seconds per target]   (default 60)
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
BUILD=build/fuzz
JOBS=$(nproc 2>/dev/null || echo 2)
CLANG=$(command -v clang-14 || command -v clang)
CLANGXX=$(command -v clang++-14 || command -v clang++)
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
TARGETS="json_checker_fuzz request_framing_fuzz bridge_messages_fuzz"
SEEDS=tests/si/data/jsontestsuite/test_parsing

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$CLANG" -DCMAKE_CXX_COMPILER="$CLANGXX" \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DKV_BUILD_FUZZERS=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" --target $TARGETS

mkdir -p "$BUILD/artifacts"
for target in $TARGETS; do
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  echo "=== $target: ${SECONDS_EACH}s"
  "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target-" \
    "$corpus" "$SEEDS"
done
