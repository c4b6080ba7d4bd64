#!/usr/bin/env python3
"""SIGTERM (or SIGINT) closes a serving page cleanly, also while a client is
in the middle of a request and another waits for a reply: exit code 0, the
server stopped, the leak report empty.

usage: signal_stop.py KVHOST RELAY_JS TERM|INT [--plugins DIR]...
"""
import argparse
import signal

import page_server as ps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvhost")
    parser.add_argument("relay")
    parser.add_argument("signal", choices=["TERM", "INT"])
    parser.add_argument("--plugins", action="append", default=[])
    options = parser.parse_args()
    signo = signal.SIGTERM if options.signal == "TERM" else signal.SIGINT

    processes = []
    ps.start_watchdog(processes)
    port = ps.free_port()
    # A long poll interval: the second client's request waits for its reply.
    page = ps.PageServer(options.kvhost, options.relay, ["--port", port, "--no-pipe", "--poll", 60000],
                         options.plugins)
    processes.append(page.process)
    page.wait_for(r"^relay: ready")
    check = ps.Checks()
    with ps.connect(port) as half, ps.connect(port) as waiting:
        half.sendall(b'{"cmd":"ech')
        waiting.sendall(b'{"cmd":"echo"}')
        code = page.stop(signo)
    check.equal(code, 0, f"exit code after SIG{options.signal}")
    check.true(f"kvhost: SIG{options.signal}: closing the page" in page.output(), "the host says it closes the page")
    check.true("kvhost: leak report: clean" in page.output(), "the leak report is empty")
    check.true(ps.port_closed(port), "the server stopped with the page")
    check.finish()


if __name__ == "__main__":
    main()
