#!/bin/sh
# Builds and tests the project the way CI does: the default preset, the
# AddressSanitizer + UndefinedBehaviorSanitizer preset over the whole suite,
# ThreadSanitizer over every server test, bounded fuzzing, then the Windows
# plug-in built with mingw-w64 and its tests run under Wine.
# Usage: scripts/run-tests.sh [step...]   (default: default asan tsan fuzz windows)
set -eu
cd "$(dirname "$0")/.."
PRESETS=${*:-default asan tsan fuzz windows}
case " $PRESETS " in
  *" windows "*) scripts/install-deps.sh --windows ;;
  *) scripts/install-deps.sh ;;
esac

JOBS=$(nproc 2>/dev/null || echo 2)
status=0
summary=""

run_preset() {
  preset=$1; shift
  echo "=== $preset: configure and build"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$JOBS"; }; then
    summary="$summary\n$preset: build FAILED"
    status=1
    return
  fi
  echo "=== $preset: test"
  if ctest --preset "$preset" -j "$JOBS" "$@"; then
    summary="$summary\n$preset: passed"
  else
    summary="$summary\n$preset: FAILED"
    status=1
  fi
}

for p in $PRESETS; do
  case $p in
    default) run_preset default ;;
    asan)    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_preset asan ;;
    tsan)    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_preset tsan -L server ;;
    fuzz)
      if [ -x fuzz/run.sh ]; then
        echo "=== fuzz"
        if fuzz/run.sh; then summary="$summary\nfuzz: passed"; else summary="$summary\nfuzz: FAILED"; status=1; fi
      fi ;;
    windows)
      echo "=== windows"
      # KV_WINE_GTEST_FILTER picks tests for a local run; CI runs them all.
      if [ -n "${KV_WINE_GTEST_FILTER-}" ]; then export GTEST_FILTER=$KV_WINE_GTEST_FILTER; fi
      if scripts/run-windows-tests.sh; then summary="$summary\nwindows: passed"; else summary="$summary\nwindows: FAILED"; status=1; fi
      unset GTEST_FILTER ;;
    *) echo "unknown step $p"; exit 2 ;;
  esac
done
printf "=== summary$summary\n"
exit $status
