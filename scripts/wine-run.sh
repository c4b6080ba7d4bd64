#!/bin/sh
# Runs a Windows program under Wine: the cross builds' test launcher
# (CMAKE_CROSSCOMPILING_EMULATOR) and the helper of run-windows-tests.sh.
# Uses WINEPREFIX when set, else a prefix of this user's in /tmp.
set -eu
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-/tmp/kv-wine-$(id -u)}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
exec wine "$@"
