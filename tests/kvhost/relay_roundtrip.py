#!/usr/bin/env python3
"""examples/relay.js end to end: requests over TCP, and with kvclient over
TCP and the default pipe, replies checked, then Ctrl-C closes the page with
clients still connected.

usage: relay_roundtrip.py KVHOST RELAY_JS SCRATCH_DIR [--kvclient PATH] [--plugins DIR]...
                          [--relay-poll MS]

Without --relay-poll the relay runs with its defaults: the plug-in's
listener delivers each request, and no timer polls.
"""
import argparse
import os
import shutil
import signal
import subprocess

import page_server as ps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvhost")
    parser.add_argument("relay")
    parser.add_argument("scratch")
    parser.add_argument("--kvclient")
    parser.add_argument("--plugins", action="append", default=[])
    parser.add_argument("--relay-poll", type=int, help="run the relay with --poll MS")
    parser.add_argument("--numbers-as-doubles", action="store_true",
                        help="run kvhost with --numbers-as-doubles")
    options = parser.parse_args()

    shutil.rmtree(options.scratch, ignore_errors=True)
    os.makedirs(os.path.join(options.scratch, "sub"))
    # A home of this run's own: the relay serves the default pipe there, and
    # other runs of the relay at the same time serve theirs elsewhere.
    home = options.scratch.rstrip("/") + "-home"
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    os.environ["HOME"] = home
    for name in ("b.txt", "a.txt"):
        open(os.path.join(options.scratch, name), "w").close()

    processes = []
    ps.start_watchdog(processes)
    port = ps.free_port()
    relay_args = ["--port", port]
    if options.relay_poll:
        relay_args += ["--poll", options.relay_poll]
    relay = ps.PageServer(options.kvhost, options.relay, relay_args, options.plugins,
                          ["--numbers-as-doubles"] if options.numbers_as_doubles else [])
    processes.append(relay.process)
    relay.wait_for(r"^relay: ready")
    check = ps.Checks()
    listening = f"relay: TCP port {port}: requests are delivered as they arrive" in relay.output()
    check.equal(listening, not options.relay_poll, "the relay uses the listener unless --poll is given")

    with ps.connect(port) as client:
        echo = ps.ask(client, '{"cmd":"echo","text":"hi","n":[1,2]}')
        check.equal(echo, {"ok": True, "echo": {"cmd": "echo", "text": "hi", "n": [1, 2]}}, "echo")
        time_reply = ps.ask(client, '{"cmd":"time"}')
        check.true(time_reply.get("ok") and isinstance(time_reply.get("epochMs"), int), f"time: {time_reply}")
        listing = ps.ask(client, '{"cmd":"list","path":"%s"}' % options.scratch)
        check.equal([(e["name"], e["isDir"]) for e in listing.get("entries", [])],
                    [("a.txt", False), ("b.txt", False), ("sub", True)], "list")
        missing = ps.ask(client, '{"cmd":"list","path":"%s/none"}' % options.scratch)
        check.equal(missing, {"ok": False, "error": f"getNodesInDir: Node {options.scratch}/none does not exists"},
                    "list of a missing folder: the plug-in's exception text")
        check.equal(ps.ask(client, '{"cmd":"launch"}'), {"ok": False, "error": 'unknown command "launch"'},
                    "unknown command")
        check.equal(ps.ask(client, '[1,2]')["ok"], False, "a request that is not an object")
        # A request split across two writes is still one request.
        client.sendall(b'{"cmd":"ec')
        check.equal(ps.ask(client, 'ho","part":2}'), {"ok": True, "echo": {"cmd": "echo", "part": 2}},
                    "a request in two writes")

        # Two clients at once, answered each on its own connection.
        with ps.connect(port) as second:
            second.sendall(b'{"cmd":"echo","who":"second"}')
            client.sendall(b'{"cmd":"echo","who":"first"}')
            check.equal(ps.read_reply(client)["echo"]["who"], "first", "first client's reply")
            check.equal(ps.read_reply(second)["echo"]["who"], "second", "second client's reply")

        if options.kvclient:
            run = subprocess.run([options.kvclient, "--tcp", str(port), '{"cmd":"echo","via":"kvclient"}'],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
            check.true(run.returncode == 0 and b'"via":"kvclient"' in run.stdout,
                       f"kvclient over TCP: {run.stdout!r}")
            # The default pipe, two requests on one connection.
            check.true("relay: serving pipe \"default\"" in relay.output(), "the relay serves the default pipe")
            run = subprocess.run([options.kvclient, "--pipe", '{"cmd":"echo","via":"pipe"}', '{"cmd":"launch"}'],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
            replies = run.stdout.decode("utf-8", "replace").splitlines()
            check.equal((run.returncode, replies),
                        (0, ['{"ok":true,"echo":{"cmd":"echo","via":"pipe"}}',
                             '{"ok":false,"error":"unknown command \\"launch\\""}']),
                        "kvclient over the pipe")

        # Ctrl-C while a client is still connected closes the page cleanly.
        code = relay.stop(signal.SIGINT)
    check.equal(code, 0, "exit code after SIGINT")
    check.true("kvhost: SIGINT: closing the page" in relay.output(), "the host says it closes the page")
    check.true("kvhost: leak report: clean" in relay.output(), "the leak report is empty")
    check.true(ps.port_closed(port), "the server stopped with the page")
    if options.kvclient:
        fifos = [os.path.expanduser(f"~/.Korvel/kv-cr-default.sock.{n}") for n in (1, 2)]
        check.equal([f for f in fifos if os.path.exists(f)], [], "the pipe server's FIFOs are gone")
    shutil.rmtree(options.scratch, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()
