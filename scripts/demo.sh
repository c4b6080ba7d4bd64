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
[ -f "$BUILD/CMakeCache.txt" ] || cmake --preset default >/dev/null
# kvhost depends on both plug-ins, so this builds them too.
cmake --build "$BUILD" --target kvhost -j "$JOBS" >/dev/null
if cmake --build "$BUILD" --target help | grep -q '^\.\.\. kvclient$'; then
  cmake --build "$BUILD" --target kvclient -j "$JOBS" >/dev/null
fi
KVHOST=$BUILD/host/kvhost/kvhost
KVCLIENT=$BUILD/client/kvclient
[ -x "$KVCLIENT" ] || KVCLIENT=""

LOG=$(mktemp)
# The plug-ins of this build, ahead of any installed elsewhere.
"$KVHOST" --plugins "$BUILD/plugin" examples/relay.js --port "$PORT" >"$LOG" 2>&1 &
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

# One request, one reply: kvclient when it is built, else python3 over TCP.
tcp_request() {
  if [ -n "$KVCLIENT" ]; then
    "$KVCLIENT" --tcp "$PORT" "$1"
  else
    python3 - "$PORT" "$1" <<'PY'
import json, socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    s.sendall(sys.argv[2].encode())
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
        try:
            json.loads(data)
            break
        except ValueError:
            pass
print(data.decode())
PY
  fi
}

show() {
  transport=$1
  request=$2
  echo "$transport > $request"
  if [ "$transport" = tcp ]; then reply=$(tcp_request "$request"); else reply=$("$KVCLIENT" --pipe "$request"); fi
  echo "$transport < $reply"
}

echo
[ -n "$KVCLIENT" ] || echo "(kvclient is not built here: TCP requests go through python3)"
for request in '{"cmd":"echo","text":"hello over TCP"}' '{"cmd":"time"}' \
               "{\"cmd\":\"list\",\"path\":\"$(pwd)/examples\"}" '{"cmd":"reboot"}'; do
  show tcp "$request"
done
echo
if grep -q '^relay: serving pipe' "$LOG"; then
  if [ -n "$KVCLIENT" ]; then
    for request in '{"cmd":"echo","text":"hello over the pipe"}' '{"cmd":"time"}'; do
      show pipe "$request"
    done
  else
    echo "pipe: served, but kvclient is not built, so no pipe requests are sent"
  fi
else
  echo "pipe: not served in this build ($(grep '^relay: pipe' "$LOG" | sed 's/^relay: //'))"
fi

if [ "$SERVE" -eq 1 ]; then
  echo
  echo "kvhost keeps serving TCP port $PORT (and the pipe, if served); Ctrl-C stops it."
  tail -n +1 -f "$LOG" --pid "$HOST" | grep --line-buffered '^relay:' || true
  wait "$HOST" || true
else
  kill -INT "$HOST"
  wait "$HOST" || true
  echo
  grep '^kvhost:' "$LOG" || true
fi
