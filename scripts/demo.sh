#!/bin/sh
# The main job, from a fresh checkout: installs what is needed, builds (when
# needed), starts kvhost with examples/relay.js, sends requests over TCP and
# over the pipe with kvclient, prints each request and its reply, and stops
# the host. With --serve the host keeps serving until Ctrl-C.
#
# usage: scripts/demo.sh [--serve] [--port N]
set -eu
cd "$(dirname "$0")/.."

SERVE=0
PORT=4590
while [ $# -gt 0 ]; do
  case $1 in
    --serve) SERVE=1 ;;
    --port) PORT=$2; shift ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) echo "demo: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

scripts/install-deps.sh

BUILD=build/default
JOBS=$(nproc 2>/dev/null || echo 2)
echo "demo: building kvhost, the plug-ins and kvclient in $BUILD (the first time takes a while)"
[ -f "$BUILD/CMakeCache.txt" ] || cmake --preset default >/dev/null
# kvhost depends on both plug-ins, so this builds them too.
cmake --build "$BUILD" --target kvhost kvclient -j "$JOBS" >/dev/null
KVHOST=$BUILD/host/kvhost/kvhost
KVCLIENT=$BUILD/client/kvclient

LOG=$(mktemp)
# The plug-ins of this build, ahead of any installed elsewhere.
"$KVHOST" --plugins "$BUILD/plugin" examples/relay.js --port "$PORT" --log >"$LOG" 2>&1 &
HOST=$!
stop_host() {
  if kill -0 "$HOST" 2>/dev/null; then
    kill -INT "$HOST" 2>/dev/null || true
    wait "$HOST" 2>/dev/null || true
  fi
  rm -f "$LOG"
}
trap stop_host EXIT
trap 'exit 130' INT TERM

i=0
until grep -q '^relay: ready' "$LOG"; do
  if ! kill -0 "$HOST" 2>/dev/null || [ $i -ge 100 ]; then
    echo "demo: kvhost did not start serving:" >&2
    cat "$LOG" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.1
done
grep '^relay:' "$LOG"
# Both transports or nothing: the demo is there to show them.
for served in "TCP port:the port is taken? try --port N" "pipe:another page serves it?"; do
  if ! grep -q "^relay: serving ${served%%:*}" "$LOG"; then
    echo "demo: the relay does not serve the ${served%%:*} (${served#*:})" >&2
    exit 1
  fi
done

show() {
  transport=$1
  request=$2
  echo "$transport > $request"
  if [ "$transport" = tcp ]; then
    reply=$("$KVCLIENT" --tcp "$PORT" "$request")
  else
    reply=$("$KVCLIENT" --pipe "$request")
  fi
  echo "$transport < $reply"
}

echo
for request in '{"cmd":"echo","text":"hello over TCP"}' '{"cmd":"time"}' \
               "{\"cmd\":\"list\",\"path\":\"$(pwd)/examples\"}" '{"cmd":"reboot"}'; do
  show tcp "$request"
done
echo
for request in '{"cmd":"echo","text":"hello over the pipe"}' '{"cmd":"time"}' '{"cmd":"reboot"}'; do
  show pipe "$request"
done

if [ "$SERVE" -eq 1 ]; then
  echo
  echo "kvhost keeps serving TCP port $PORT and the default pipe; Ctrl-C stops it."
  tail -n +1 -f "$LOG" --pid "$HOST" | grep --line-buffered '^relay:' || true
  wait "$HOST" || true
else
  kill -INT "$HOST"
  wait "$HOST" || true
  echo
  grep '^kvhost:' "$LOG" || true
fi
