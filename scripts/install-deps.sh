#!/bin/sh
# Installs the Debian packages that building and testing need.
# Usage: scripts/install-deps.sh [--windows]
#   --windows  also the mingw-w64 cross compilers and Wine, for kvscript.dll
set -eu
PACKAGES="cmake make g++ pkg-config python3 binutils procps
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev libx11-dev
  libmozjs-102-dev
  python3-pyqt5.qtwebkit xvfb xauth
  chromium firefox-esr"
WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64 wine wine64"
WINDOWS=0
[ "${1:-}" = "--windows" ] && WINDOWS=1 && PACKAGES="$PACKAGES $WINDOWS_PACKAGES"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=""
for p in $PACKAGES; do installed "$p" || missing="$missing $p"; done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# 32-bit Wine runs the i686 test programs; without it they are only built
# and checked, which run-windows-tests.sh reports.
if [ $WINDOWS -eq 1 ] && ! installed wine32:i386; then
  if $SUDO dpkg --add-architecture i386 && $SUDO apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends wine32:i386; then
    :
  else
    echo "install-deps: wine32 not available; the i686 programs will not run" >&2
  fi
fi
exit 0
