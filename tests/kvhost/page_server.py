"""Runs kvhost on a page that serves a TCP port, and talks to it as a client.

Shared by the server tests of kvhost. Every wait has a time limit, and a
watchdog ends the whole test with a message, so a hang fails instead of
stalling CI.
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

WATCHDOG_SECONDS = 90


def start_watchdog(process_holder):
    def expire(signum, frame):
        print(f"FAIL: watchdog: the test did not finish within {WATCHDOG_SECONDS} s")
        for p in process_holder:
            if p.poll() is None:
                p.kill()
        os._exit(1)

    signal.signal(signal.SIGALRM, expire)
    signal.alarm(WATCHDOG_SECONDS)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PageServer:
    """kvhost running one page script; its output is collected line by line."""

    def __init__(self, kvhost, script, args, plugin_dirs, host_options=()):
        command = [kvhost, "--check-leaks", *host_options]
        for d in plugin_dirs:
            command += ["--plugins", d]
        command += [script] + [str(a) for a in args]
        self.command = command
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            print("  kvhost| " + line)
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def output(self):
        with self.changed:
            return "\n".join(self.lines)

    def wait_for(self, pattern, timeout=15):
        """The first output line matching pattern; fails when kvhost ends first."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    if re.search(pattern, line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    raise AssertionError(f"kvhost never printed {pattern!r}")
                self.changed.wait(min(left, 0.2))

    def stop(self, signo=signal.SIGINT, timeout=15):
        """Sends the signal; answers the exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signo)
        return self.wait(timeout)

    def wait(self, timeout=15):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError(f"kvhost did not end within {timeout} s")
        self.reader.join(5)
        return code


def connect(port, timeout=10):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def read_reply(sock):
    """Reads until the bytes form one JSON text (replies are JSON here)."""
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError(f"connection closed after {data!r}")
        data += chunk
        try:
            return json.loads(data.decode("utf-8"))
        except ValueError:
            continue


def ask(sock, text):
    sock.sendall(text.encode("utf-8"))
    return read_reply(sock)


def port_closed(port):
    try:
        connect(port, timeout=2).close()
        return False
    except OSError:
        return True


class Checks:
    def __init__(self):
        self.failures = 0

    def equal(self, actual, expected, what):
        if actual != expected:
            self.failures += 1
            print(f"FAIL {what}: expected {expected!r}, got {actual!r}")

    def true(self, condition, what):
        if not condition:
            self.failures += 1
            print(f"FAIL {what}")

    def finish(self):
        print("all checks passed" if not self.failures else f"{self.failures} check(s) failed")
        sys.exit(1 if self.failures else 0)
