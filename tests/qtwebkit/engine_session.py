"""A QtWebKit page with the built plug-ins, for the tests in this folder.

Each session has a folder of its own: a HOME (QtWebKit also scans
~/.mozilla/plugins, and the pipe server keeps its FIFOs under HOME), a
plug-in folder holding copies of the unmodified built libraries (named by
QTWEBKIT_PLUGIN_PATH), and an X authority file for a private Xvfb display.
webkit_page.py runs the page in a child process; everything is bounded by
a watchdog that kills what this session started and fails the test.
"""

import json
import os
import queue
import secrets
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests
HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")


def skip(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(SKIP)


def require_engine():
    """Skips the test, saying why, when QtWebKit or Xvfb is missing."""
    if not sys.platform.startswith("linux"):
        skip("QtWebKit plug-in tests run on Linux only")
    try:
        import PyQt5.QtWebKitWidgets  # noqa: F401
    except ImportError as e:
        skip(f"PyQt5.QtWebKitWidgets cannot be imported by {sys.executable} ({e}); "
             "install python3-pyqt5.qtwebkit (scripts/install-deps.sh)")
    if shutil.which("Xvfb") is None:
        skip("Xvfb is not installed; install xvfb (scripts/install-deps.sh)")


def write_wildcard_cookie(path):
    """An X authority file whose one entry serves any display of this host.

    The display number is known only once Xvfb runs (-displayfd), so the
    entry carries none: family FamilyWild, empty address and number.
    """
    cookie = secrets.token_bytes(16)

    def field(data):
        return struct.pack(">H", len(data)) + data

    record = struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + \
        field(b"MIT-MAGIC-COOKIE-1") + field(cookie)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(record)


class Failure(Exception):
    pass


class Session:
    def __init__(self, plugin_paths, timeout=90):
        self.root = tempfile.mkdtemp(prefix="kv-qtwebkit-")
        self.home = os.path.join(self.root, "home")
        self.plugins = os.path.join(self.root, "plugins")
        self.scratch = os.path.join(self.root, "scratch")
        os.makedirs(self.home)
        os.makedirs(self.plugins)
        runtime = os.path.join(self.root, "run")
        os.makedirs(runtime, mode=0o700)
        for path in plugin_paths:
            shutil.copy2(path, self.plugins)
        self.console = []
        self.messages = queue.Queue()
        self.xvfb = None
        self.child = None
        self.stderr_path = os.path.join(self.root, "page-stderr.txt")
        self.watchdog = threading.Timer(timeout, self._expired, args=(timeout,))
        self.watchdog.daemon = True
        self.watchdog.start()

        self.env = dict(os.environ)
        for name in ("MOZ_PLUGIN_PATH", "KORVEL_LOG", "KORVEL_LOGPATH", "KORVEL_LOGLEVEL",
                     "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(name, None)
        authority = os.path.join(self.root, "Xauthority")
        write_wildcard_cookie(authority)
        self.env.update(HOME=self.home, XAUTHORITY=authority, XDG_RUNTIME_DIR=runtime,
                        QT_QPA_PLATFORM="xcb", QTWEBKIT_PLUGIN_PATH=self.plugins,
                        QT_LOGGING_RULES="*.debug=false")
        try:
            self.env["DISPLAY"] = self._start_xvfb(authority)
        except Exception:
            self.close()
            raise

    def _start_xvfb(self, authority):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-auth", authority,
             "-screen", "0", "800x600x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=self.env)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    break
                number += byte
        if not number.strip().isdigit():
            raise Failure("Xvfb did not report a display number")
        return ":" + number.decode().strip()

    def start_page(self):
        stderr = open(self.stderr_path, "wb")
        self.child = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "webkit_page.py")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr, env=self.env,
            cwd=self.root)
        stderr.close()
        reader = threading.Thread(target=self._read, daemon=True)
        reader.start()

    def _read(self):
        for line in self.child.stdout:
            try:
                kind, value = json.loads(line.decode("utf-8"))
            except ValueError:
                kind, value = "noise", line.decode("utf-8", "replace").rstrip()
            if kind == "console":
                self.console.append(value)
                print("page console: " + str(value), flush=True)
            else:
                self.messages.put((kind, value))
        self.messages.put(("closed", None))

    def _expired(self, timeout):
        print(f"FAIL: the QtWebKit session ran past its {timeout} s limit", flush=True)
        self._stop_processes()
        self.show_stderr()
        os._exit(1)

    def send(self, operation, argument=None):
        self.child.stdin.write((json.dumps([operation, argument]) + "\n").encode("utf-8"))
        self.child.stdin.flush()

    def expect(self, kind, timeout=30):
        try:
            got, value = self.messages.get(timeout=timeout)
        except queue.Empty:
            raise Failure(f"no {kind} from the page within {timeout} s")
        if got != kind:
            raise Failure(f"expected {kind} from the page, got {got}: {value!r}")
        return value

    def load(self, page):
        self.send("load", os.path.join(PAGES, page))
        if not self.expect("loaded"):
            raise Failure(f"{page} did not load")

    def evaluate(self, body):
        """Runs a function body in the page; its result comes back through JSON."""
        self.send("eval", "JSON.stringify((function () {\n" + body + "\n})())")
        text = self.expect("eval")
        if text is None:
            raise Failure("the script threw or gave nothing: " + body)
        return json.loads(text)

    def unload(self):
        self.send("unload")
        self.expect("unloaded")

    def finish(self):
        """Ends the page program; its exit code."""
        self.send("quit")
        self.child.stdin.close()
        try:
            code = self.child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the page program did not end within 30 s of quit")
        return code

    def show_stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                text = f.read().decode("utf-8", "replace").strip()
        except OSError:
            return
        if text:
            print("page stderr:\n" + text[-4000:], flush=True)

    def _stop_processes(self):
        for process in (self.child, self.xvfb):
            if process is not None and process.poll() is None:
                process.kill()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass

    def close(self):
        self.watchdog.cancel()
        self._stop_processes()
        shutil.rmtree(self.root, ignore_errors=True)


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, actual, expected, what):
        if actual != expected:
            self.failures.append(f"{what}: expected {expected!r}, got {actual!r}")

    def true(self, condition, what):
        if not condition:
            self.failures.append(what)

    def extend(self, failures, prefix):
        self.failures += [prefix + ": " + f for f in failures]


def run(test, plugin_paths, timeout=90):
    """Runs test(session, checks) in a new session; exits with the verdict."""
    require_engine()
    checks = Checks()
    session = None
    try:
        session = Session(plugin_paths, timeout)
        session.start_page()
        test(session, checks)
    except Failure as e:
        checks.failures.append(str(e))
    finally:
        if session is not None:
            if checks.failures:
                session.show_stderr()
            session.close()
    for failure in checks.failures:
        print("FAIL: " + failure, flush=True)
    if checks.failures:
        sys.exit(1)
    print("all checks passed", flush=True)
