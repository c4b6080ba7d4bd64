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
TARGETS="json_checker_fuzz request_framing_fuzz bridge_messages_fuzz"
SEEDS=tests/si/data/jsontestsuite/test_parsing

# The fuzz preset: clang with libFuzzer, AddressSanitizer and UBSan
# (`ctest --preset fuzz` runs the same targets for a shorter time).
cmake --preset fuzz >/dev/null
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
