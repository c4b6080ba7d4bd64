#!/usr/bin/env python3
"""Runs a command and checks its exit code and that its output matches.

usage: expect_exit.py CODE [--match PATTERN]... [--absent PATTERN]... -- COMMAND...
Each PATTERN is a regular expression searched in standard output and
standard error together; every --match one must occur, no --absent one.
"""
import re
import subprocess
import sys


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, command = args[:split], args[split + 1:]
    code = int(options[0])
    matches = [options[i + 1] for i, o in enumerate(options) if o == "--match"]
    absents = [options[i + 1] for i, o in enumerate(options) if o == "--absent"]
    try:
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    except subprocess.TimeoutExpired:
        print("FAIL: no exit within 60 s:", " ".join(command))
        return 1
    output = run.stdout.decode("utf-8", "replace")
    print(output)
    ok = True
    if run.returncode != code:
        print(f"FAIL: exit code {run.returncode}, expected {code}")
        ok = False
    for pattern in matches:
        if not re.search(pattern, output, re.MULTILINE):
            print(f"FAIL: output does not match {pattern!r}")
            ok = False
    for pattern in absents:
        if re.search(pattern, output, re.MULTILINE):
            print(f"FAIL: output matches {pattern!r}")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
