#!/bin/sh
# Builds every target of the mingw-w64 presets (x86_64
# and i686), checks the built DLLs, and runs the test programs under Wine,
# each in a fresh Wine prefix and with a time limit. Prints a summary and
# exits non-zero when anything failed.
# Usage: scripts/run-windows-tests.sh [mingw-x86_64] [mingw-i686]
# Needs: g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
#        binutils-mingw-w64 googletest python3 wine wine64 (wine32:i386 for i686)
set -u
cd "$(dirname "$0")/.."
ROOT=$(pwd)

JOBS=${KV_JOBS:-$(nproc 2>/dev/null || echo 2)}
PRESETS=${*:-mingw-x86_64 mingw-i686}
# Seconds each test program may run under Wine before it counts as hung.
LIMIT=${KV_WINE_TEST_LIMIT:-300}
PROGRAMS="tests/si/kv_si_win_tests.exe tests/plugin/kv_plugin_win_tests.exe
  tests/server/kv_server_win_tests.exe tests/server/kv_pipe_win_tests.exe
  tests/client/kv_client_win_tests.exe"

# GoogleTest reads GTEST_FILTER under Wine too; set but empty it would run
# no test at all and still pass.
if [ -n "${GTEST_FILTER+set}" ] && [ -z "$GTEST_FILTER" ]; then unset GTEST_FILTER; fi

status=0
summary=""
note() { summary="$summary
$1"; }

# Prints what each failed test wrote between its start and its end, and the
# test that was still running when the program ended (hung or crashed): the
# plug-in's log is echoed into the same output, so a long test shows the
# lines around each of its failures and its last lines instead of all.
show_failed_tests() {
  awk -v keep=150 -v around=25 -v last=40 '
    function show(header,   i, from, to, shown) {
      print "----- " header
      if (n <= keep) {
        for (i = 1; i <= n; i++) print lines[i]
      } else {
        shown = 0
        for (i = 1; i <= n; i++) {
          if (lines[i] !~ /: Failure$/) continue
          from = i - 3 > shown ? i - 3 : shown + 1
          to = i + around > n ? n : i + around
          if (from > shown + 1) print "[...]"
          for (; from <= to; from++) print lines[from]
          shown = to
        }
        from = n - last + 1
        if (from <= shown) from = shown + 1
        if (from > shown + 1) print "[...]"
        for (; from <= n; from++) print lines[from]
      }
      found = 1
    }
    /^\[ RUN      \] / { running = 1; name = substr($0, 14); n = 0 }
    running { lines[++n] = $0 }
    running && /^\[  FAILED  \] .*\([0-9]+ ms\)$/ { show(name " FAILED"); running = 0 }
    running && (/^\[       OK \] / || /^\[  SKIPPED \] .*\([0-9]+ ms\)$/) { running = 0 }
    END {
      if (running) show(name " did not finish (hung or crashed)")
      if (!found) exit 1
    }' "$1"
}

wine_can_run() {
  # $1: a built .exe; wine32 may be missing, which only the i686 run needs.
  WINEDEBUG=-all WINEPREFIX="$2" timeout 120 wine "$1" --gtest_list_tests >/dev/null 2>&1
}

run_preset() {
  preset=$1
  build=build/$preset
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null; then
    note "$preset: configure FAILED"; status=1; return
  fi
  # Every target of the preset: the plug-in, kvclient, the test programs
  # and the Windows benchmark.
  if ! cmake --build "$build" -j "$JOBS"; then
    note "$preset: build FAILED"; status=1; return
  fi

  echo "=== $preset: DLL check"
  if (cd "$build" && ctest -L windows_dll --output-on-failure); then
    note "$preset: DLL check passed"
  else
    note "$preset: DLL check FAILED"; status=1
  fi

  if ! command -v wine >/dev/null 2>&1; then
    note "$preset: Wine missing, programs not run"; status=1; return
  fi
  prefix=$(mktemp -d /tmp/kv-wine-XXXXXX)
  WINEDEBUG=-all WINEPREFIX="$prefix" timeout 300 wineboot -i >/dev/null 2>&1
  # Only this run's failures leave their output here.
  rm -rf "$build/wine-logs"
  first=$(echo $PROGRAMS | cut -d' ' -f1)
  if ! wine_can_run "$build/$first" "$prefix"; then
    note "$preset: this Wine cannot run its programs (for i686: wine32 missing?), not run"
    [ "$preset" = mingw-x86_64 ] && status=1
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null; rm -rf "$prefix"
    return
  fi
  for p in $PROGRAMS; do
    name=$(basename "$p" .exe)
    echo "=== $preset: $name under Wine"
    start=$(date +%s)
    # Each program in a fresh prefix: nothing one leaves behind reaches the next.
    rm -rf "$prefix" && mkdir -p "$prefix"
    WINEDEBUG=-all WINEPREFIX="$prefix" timeout 300 wineboot -i >/dev/null 2>&1
    log=$(mktemp /tmp/kv-wine-log-XXXXXX)
    (cd "$build/$(dirname "$p")" &&
      WINEDEBUG=-all WINEPREFIX="$prefix" timeout -k 10 "$LIMIT" \
        wine "./$(basename "$p")" >"$log" 2>&1)
    rc=$?
    seconds=$(( $(date +%s) - start ))
    # Wine's console writes Windows line ends.
    tr -d '\r' <"$log" >"$log.txt" && mv "$log.txt" "$log"
    passed=$(grep -o '\[  PASSED  \] [0-9]* test' "$log" | grep -o '[0-9]*' | tail -1)
    skipped=$(grep -o '\[  SKIPPED \] [0-9]* test' "$log" | grep -o '[0-9]*' | tail -1)
    if [ $rc -eq 0 ] && [ "${passed:-0}${skipped:-0}" = 00 ]; then
      note "$preset: $name FAILED (no test ran${GTEST_FILTER:+ with GTEST_FILTER=$GTEST_FILTER}, ${seconds}s)"
      status=1
    elif [ $rc -eq 0 ]; then
      note "$preset: $name passed (${passed:-0} passed, ${skipped:-0} skipped, ${seconds}s)"
      # A skip says why: Wine lacks what Windows does there.
      reasons=$(grep -A1 ': Skipped$' "$log" | grep -v -e ': Skipped$' -e '^--$')
      [ -n "$reasons" ] && note "$(echo "$reasons" | sed 's/^/    skipped: /')"
    else
      [ $rc -eq 124 ] && why="timed out after ${LIMIT}s" || why="exit $rc"
      failed=$(grep '^\[  FAILED  \] .*([0-9]* ms)$' "$log" | sed 's/^\[  FAILED  \] //')
      note "$preset: $name FAILED ($why, ${seconds}s)"
      [ -n "$failed" ] && note "$(echo "$failed" | sed 's/^/    failed: /')"
      status=1
      # Outside any test (start-up, a crash between tests) only the end helps.
      show_failed_tests "$log" || tail -60 "$log"
      # The whole output stays beside the build for a closer look.
      mkdir -p "$build/wine-logs"
      cp "$log" "$build/wine-logs/$name.log"
      echo "=== $preset: $name: the whole output is in $build/wine-logs/$name.log"
    fi
    rm -f "$log"
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  done
  rm -rf "$prefix"
}

begin=$(date +%s)
for preset in $PRESETS; do
  case $preset in
    mingw-x86_64|mingw-i686) run_preset "$preset" ;;
    *) echo "unknown preset $preset"; exit 2 ;;
  esac
done

echo
echo "=== Windows summary ($(( $(date +%s) - begin ))s)$summary"
exit $status
