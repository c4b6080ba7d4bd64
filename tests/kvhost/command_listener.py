#!/usr/bin/env python3
"""The command listener through kvhost: requests answered with no poll
running, many clients at once, a listener replaced and removed (polling
takes over), and a listener that throws, which ends the page like a timer
callback that throws.

usage: command_listener.py KVHOST SCRIPT [--plugins DIR]...
"""
import argparse
import json
import re
import threading

import page_server as ps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvhost")
    parser.add_argument("script")
    parser.add_argument("--plugins", action="append", default=[])
    options = parser.parse_args()

    processes = []
    ps.start_watchdog(processes)
    port = ps.free_port()
    page = ps.PageServer(options.kvhost, options.script, [port], options.plugins)
    processes.append(page.process)
    page.wait_for(r"^serving")
    check = ps.Checks()

    def by(reply):
        return reply.get("by")

    with ps.connect(port) as client:
        for i in range(20):
            text = json.dumps({"n": i})
            check.equal(ps.ask(client, text), {"by": "first", "request": text}, f"request {i}")

        # 32 clients at once, each with several requests: every one answered.
        wrong = []

        def run_client(c):
            with ps.connect(port) as own:
                for r in range(10):
                    text = json.dumps({"client": c, "r": r})
                    reply = ps.ask(own, text)
                    if reply != {"by": "first", "request": text}:
                        wrong.append(reply)

        threads = [threading.Thread(target=run_client, args=(c,)) for c in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        check.equal(wrong, [], "replies to 32 clients at once")

        check.equal(by(ps.ask(client, '{"cmd":"replace"}')), "first", "the first listener answers the replace")
        check.equal(by(ps.ask(client, '{"after":"replace"}')), "second", "the second listener answers")
        check.equal(by(ps.ask(client, '{"cmd":"remove"}')), "second", "the second listener answers the remove")
        check.equal(by(ps.ask(client, '{"after":"remove"}')), "poll", "without a listener the poll answers")
        check.equal(by(ps.ask(client, '{"cmd":"throw"}')), "poll", "the poll answers the throw")
        client.sendall(b'{"to":"the throwing listener"}')
        code = page.wait(30)
    check.equal(code, 1, "exit code after the listener threw")
    output = page.output()
    check.true(re.search(r"command_listener\.js:\d+: Error: listener fails on purpose", output) is not None,
               "the listener's exception is reported with its place, like a timer's")
    check.true("kvhost: leak report: clean" in output, "the leak report is empty")
    check.finish()


if __name__ == "__main__":
    main()
