#!/usr/bin/env python3
"""SIGINT and SIGTERM close a page that is busy in script and never returns
to the event loop: exit code 0, the leak report empty.

usage: signal_busy.py KVHOST BUSY_JS [--plugins DIR]...
"""
import argparse
import signal

import page_server as ps

CASES = [
    ("script", signal.SIGINT),
    ("timer", signal.SIGTERM),
    ("callback", signal.SIGINT),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvhost")
    parser.add_argument("script")
    parser.add_argument("--plugins", action="append", default=[])
    options = parser.parse_args()

    processes = []
    ps.start_watchdog(processes)
    check = ps.Checks()
    for where, signo in CASES:
        what = f"busy in {where}, {signo.name}"
        page = ps.PageServer(options.kvhost, options.script, [where], options.plugins)
        processes.append(page.process)
        page.wait_for(r"^busy")
        code = page.stop(signo)
        check.equal(code, 0, f"{what}: exit code")
        check.true(f"kvhost: {signo.name}: closing the page" in page.output(), f"{what}: the host says it closes the page")
        check.true("kvhost: leak report: clean" in page.output(), f"{what}: the leak report is empty")
    check.finish()


if __name__ == "__main__":
    main()
