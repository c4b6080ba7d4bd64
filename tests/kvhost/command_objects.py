#!/usr/bin/env python3
"""Command objects end to end: a client's requests reach page script byte
for byte, are checked there, and the page ends when asked.

usage: command_objects.py KVHOST SCRIPT [--plugins DIR]... [--gc-stress]
"""
import argparse
import json

import page_server as ps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvhost")
    parser.add_argument("script")
    parser.add_argument("--plugins", action="append", default=[])
    parser.add_argument("--gc-stress", action="store_true", help="run kvhost with --gc-stress")
    parser.add_argument("--numbers-as-doubles", action="store_true",
                        help="run kvhost with --numbers-as-doubles")
    options = parser.parse_args()

    processes = []
    ps.start_watchdog(processes)
    port = ps.free_port()
    host_options = (["--gc-stress"] if options.gc_stress else []) + \
        (["--numbers-as-doubles"] if options.numbers_as_doubles else [])
    page = ps.PageServer(options.kvhost, options.script, [port], options.plugins, host_options)
    processes.append(page.process)
    page.wait_for(r"^serving")
    check = ps.Checks()
    requests = ['  \n{"a": "with leading blanks"}', '[1, {"b": null}]',
                '{"text": "Gr\u00fc\u00dfe \u2713"}']
    with ps.connect(port) as client:
        for text in requests:
            reply = ps.ask(client, text)
            check.equal(reply.get("request"), text, "the request as page script read it")
            check.equal(reply.get("failures"), 0, f"checks in page script for {text!r}")
        ps.ask(client, '{"cmd":"stop"}')
    code = page.wait()
    check.equal(code, 0, "exit code of the page")
    check.true("kvhost: leak report: clean" in page.output(), "the leak report is empty")
    check.finish()


if __name__ == "__main__":
    main()
