#!/usr/bin/env python3
"""SIGTERM (or SIGINT, or SIGHUP from a closed terminal) closes a serving page cleanly, also while a client is
in the middle of a request and another waits for a reply: exit code 0, the
servers stopped, the pipe's FIFOs gone, the leak report empty.

usage: signal_stop.py KVHOST RELAY_JS TERM|INT|HUP [--plugins DIR]...
"""
import argparse
import os
import signal
import tempfile
import time

import page_server as ps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvhost")
    parser.add_argument("relay")
    parser.add_argument("signal", choices=["TERM", "INT", "HUP"])
    parser.add_argument("--plugins", action="append", default=[])
    options = parser.parse_args()
    signo = getattr(signal, "SIG" + options.signal)

    processes = []
    ps.start_watchdog(processes)
    port = ps.free_port()
    # A long poll interval: the second client's request waits for its reply.
    scratch = tempfile.mkdtemp(prefix="kv-signal-")
    pipe = os.path.join(scratch, "relay.sock")
    page = ps.PageServer(options.kvhost, options.relay, ["--port", port, "--pipe", pipe, "--poll", 60000],
                         options.plugins)
    processes.append(page.process)
    page.wait_for(r"^relay: ready")
    check = ps.Checks()
    fifos = [f"{pipe}.{n}" for n in (1, 2)]
    # The accepting thread makes them once it runs.
    deadline = time.monotonic() + 15
    while not all(os.path.exists(f) for f in fifos) and time.monotonic() < deadline:
        time.sleep(0.05)
    check.equal([os.path.exists(f) for f in fifos], [True, True], "the pipe server made its FIFOs")
    with ps.connect(port) as half, ps.connect(port) as waiting:
        half.sendall(b'{"cmd":"ech')
        waiting.sendall(b'{"cmd":"echo"}')
        code = page.stop(signo)
    check.equal(code, 0, f"exit code after SIG{options.signal}")
    check.true(f"kvhost: SIG{options.signal}: closing the page" in page.output(), "the host says it closes the page")
    check.true("kvhost: leak report: clean" in page.output(), "the leak report is empty")
    check.true(ps.port_closed(port), "the server stopped with the page")
    check.equal([f for f in fifos if os.path.exists(f)], [], "the pipe server's FIFOs are gone")
    for f in fifos:
        if os.path.exists(f):
            os.unlink(f)
    os.rmdir(scratch)
    check.finish()


if __name__ == "__main__":
    main()
