#!/bin/sh
# The example extension in a headless browser, from a fresh checkout:
# installs what is needed, builds kvbridge and kvclient, registers kvbridge
# for the extension in a throw-away profile, starts the browser, sends
# requests over TCP and over the pipe with kvclient, prints each request and
# its reply, and ends the browser by its process id. With --serve the
# browser keeps serving until Ctrl-C.
#
# usage: scripts/bridge-demo.sh [--browser chromium|firefox] [--serve] [--port N]
set -eu
cd "$(dirname "$0")/.."

BROWSER=chromium
SERVE=0
PORT=4590
while [ $# -gt 0 ]; do
  case $1 in
    --browser) BROWSER=$2; shift ;;
    --serve) SERVE=1 ;;
    --port) PORT=$2; shift ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "bridge-demo: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

scripts/install-deps.sh

BUILD=build/default
JOBS=$(nproc 2>/dev/null || echo 2)
echo "bridge-demo: building kvbridge and kvclient in $BUILD"
[ -f "$BUILD/CMakeCache.txt" ] || cmake --preset default >/dev/null
cmake --build "$BUILD" --target kvbridge kvclient -j "$JOBS" >/dev/null
KVBRIDGE=$(pwd)/$BUILD/bridge/kvbridge
KVCLIENT=$BUILD/client/kvclient

WORK=$(mktemp -d)
export HOME="$WORK/home"
mkdir -p "$HOME" "$WORK/profile"
cp -r examples/extension "$WORK/extension"
PIPE=demo$$
echo "{\"servers\":[{\"port\":$PORT},{\"pipe\":\"$PIPE\"}]}" >"$WORK/extension/config.json"

case $BROWSER in
  chromium)
    "$KVBRIDGE" --install chromium --extension opboapjdnjhkfjnaiajfmdnaekfldhbf \
      --manifest-dir "$WORK/profile/NativeMessagingHosts"
    /usr/lib/chromium/chromium --headless=new --no-sandbox --no-first-run --disable-gpu \
      --user-data-dir="$WORK/profile" --load-extension="$WORK/extension" \
      --disable-extensions-except="$WORK/extension" about:blank >"$WORK/browser.log" 2>&1 &
    ;;
  firefox)
    "$KVBRIDGE" --install firefox --extension relay@korvel.org
    mkdir -p "$WORK/profile/extensions"
    echo "$WORK/extension" >"$WORK/profile/extensions/relay@korvel.org"
    printf 'user_pref("xpinstall.signatures.required", false);\nuser_pref("extensions.autoDisableScopes", 0);\n' \
      >"$WORK/profile/user.js"
    /usr/lib/firefox-esr/firefox-esr --headless --no-remote --profile "$WORK/profile" about:blank \
      >"$WORK/browser.log" 2>&1 &
    ;;
  *) echo "bridge-demo: --browser is chromium or firefox" >&2; exit 2 ;;
esac
BROWSER_PID=$!
stop_browser() {
  if kill -0 "$BROWSER_PID" 2>/dev/null; then
    kill -TERM "$BROWSER_PID" 2>/dev/null || true
    i=0
    while kill -0 "$BROWSER_PID" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    kill -KILL "$BROWSER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap stop_browser EXIT INT TERM

echo "bridge-demo: waiting for $BROWSER to serve TCP $PORT and the pipe $PIPE"
i=0
until "$KVCLIENT" --tcp "$PORT" --timeout 2 '{"cmd":"time"}' >/dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -gt 60 ]; then echo "bridge-demo: no server; $BROWSER said:"; cat "$WORK/browser.log"; exit 1; fi
  sleep 0.5
done

send() {
  transport=$1; shift
  for request in "$@"; do
    echo "> ($transport) $request"
    # shellcheck disable=SC2086
    "$KVCLIENT" $transport --timeout 10 "$request" | sed 's/^/< /'
  done
}
send "--tcp $PORT" '{"cmd":"echo","text":"hi"}' '{"cmd":"time"}' "{\"cmd\":\"list\",\"path\":\"$WORK/extension\"}"
send "--pipe $PIPE" '{"cmd":"mirror","text":"byte for byte"}'

if [ $SERVE -eq 1 ]; then
  echo "bridge-demo: serving TCP $PORT and the pipe $HOME/.Korvel/kv-cr-$PIPE.sock (HOME=$HOME); Ctrl-C ends"
  wait "$BROWSER_PID"
fi
