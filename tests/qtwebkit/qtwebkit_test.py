"""The built plug-ins in a real engine: QtWebKit 5.212, under Xvfb.

  qtwebkit_test.py CASE --kvscript LIB --kvfiles LIB --kvclient PROGRAM
  qtwebkit_test.py CASE --skip REASON

CASE is one of: registration, relay, listener, exceptions, files. Exit code 0 is a
pass, 1 a failure, 77 a skip (with the reason printed).
"""

import argparse
import glob
import json
import os
import socket
import subprocess
import time

import engine_session as es

SI_MIME = "application/x-korvel-si-plugin"
FILES_MIME = "application/x-korvel-plugin"
BOM = b"\xef\xbb\xbf"
# engine_checks.js writes this text into a.txt and appends "more".
TEXT = "Gr\u00fc\u00dfe \u2713\nsecond line\n"


def unload_and_exit(session, checks):
    session.unload()
    checks.equal(session.finish(), 0, "exit code of the page program")


def registration(session, checks, options):
    session.load("checks.html")
    listed = session.evaluate("""
        var plugins = {};
        for (var i = 0; i < navigator.plugins.length; i++) {
          var p = navigator.plugins[i];
          plugins[p.filename.replace(/^.*\\//, "")] = [p.name, p.description, []];
        }
        var mimes = {};
        for (var k = 0; k < navigator.mimeTypes.length; k++) {
          var m = navigator.mimeTypes[k], by = m.enabledPlugin;
          mimes[m.type] = by ? by.name : null;
          if (by) plugins[by.filename.replace(/^.*\\//, "")][2].push(
              [m.type, m.description, m.suffixes]);
        }
        return { plugins: plugins, mimes: mimes };""")
    plugins = listed["plugins"]
    # The engine lower-cases the whole NP_GetMIMEDescription text, so the
    # MIME type's description shows in lower case; name and description
    # come from NP_GetValue as they are.
    checks.equal(plugins.get("libkvscript.so"),
                 ["Korvel SI", "Korvel Scripting Interface Plugin",
                  [[SI_MIME, "korvel scripting interface plugin", ""]]],
                 "navigator.plugins entry of libkvscript.so")
    checks.equal(plugins.get("libkvfiles.so"),
                 ["Korvel", "Korvel Plugin", [[FILES_MIME, "korvel plugin", ""]]],
                 "navigator.plugins entry of libkvfiles.so")
    checks.equal(listed["mimes"].get(SI_MIME), "Korvel SI", "the plug-in serving " + SI_MIME)
    checks.equal(listed["mimes"].get(FILES_MIME), "Korvel", "the plug-in serving " + FILES_MIME)

    # Registered is not yet loaded: each element hands out its top object.
    loaded = session.evaluate("""
        var si = document.getElementById("si"), files = document.getElementById("files");
        return [typeof si.initServer, typeof files.openNode, si.errorCode, si.errorDescription,
                si.browserProcessId];""")
    checks.equal(loaded[:4], ["function", "function", 0, "OK"],
                 "the <embed> and <object> elements' scripting")
    checks.equal(loaded[4], session.child.pid, "browserProcessId is the engine's process")
    unload_and_exit(session, checks)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_refuses(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return False
    except OSError:
        return True


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def kvclient(options, session, transport, requests):
    command = [options.kvclient] + transport + ["--timeout", "20"] + requests
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=session.env)


def relay(session, checks, options, listen=False):
    session.load("relay.html")
    port = free_port()
    pipe_name = f"qtwebkit{os.getpid()}"
    fifos = os.path.join(session.home, ".Korvel", f"kv-cr-{pipe_name}.sock*")
    # Script numbers reach the plug-in as doubles here: port is 1234.0.
    started = session.evaluate(
        f"return startRelay({port}, {json.dumps(pipe_name)}, {json.dumps(listen)});")
    checks.equal(started, {"tcp": [0, "OK"], "pipe": [0, "OK"]}, "both servers started")
    checks.true(wait_until(lambda: glob.glob(fifos), 10), "the accepting FIFOs appear")

    requests = ['{"cmd":"echo","text":"hi"}',
                '[1, 2.5, {"nested": [true, null, "a b"]}]',
                '{"text":"Gr\u00fc\u00dfe \u2713 \\u00e9"}',
                '{"long":"' + "x" * 20000 + '"}']

    def expected(via, texts):
        return b"".join(f'{{"echo":{t},"via":"{via}"}}\n'.encode("utf-8") for t in texts)

    # Parallel clients on both transports, each with its own requests in turn.
    clients = []
    for n in range(3):
        mine = requests + [f'{{"client":{n}}}']
        clients.append((f"tcp client {n}", "tcp", mine,
                        kvclient(options, session, ["--tcp", str(port)], mine)))
    for n in range(2):
        mine = requests + [f'{{"pipe client":{n}}}']
        clients.append((f"pipe client {n}", "pipe", mine,
                        kvclient(options, session, ["--pipe", pipe_name], mine)))
    for label, via, mine, process in clients:
        try:
            out, err = process.communicate(timeout=40)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            checks.true(False, f"{label}: no end within 40 s")
        checks.equal(process.returncode, 0, f"{label}: exit code ({err.decode(errors='replace')})")
        checks.true(out == expected(via, mine),
                    f"{label}: replies byte for byte (got {out[:300]!r})")

    state = session.evaluate("return relay;")
    print(f"page answered {state['answered']} requests", flush=True)
    checks.equal(state["failures"], [], "failures of the page's setCommandResult calls")
    checks.equal(state["answered"], sum(len(c[2]) for c in clients), "requests answered")
    if listen:
        # Through the engine's NPN_PluginThreadAsyncCall: no timer polled.
        checks.true(0 < state["listenerCalls"] <= state["answered"],
                    f"listener calls: {state['listenerCalls']}")

    # Unloading the page ends both servers while the engine still runs.
    session.unload()
    checks.true(wait_until(lambda: port_refuses(port), 10), f"port {port} is closed after unload")
    checks.true(wait_until(lambda: not glob.glob(fifos), 10),
                f"the FIFOs are removed after unload: {glob.glob(fifos)}")
    checks.equal(session.finish(), 0, "exit code of the page program")
    checks.true(port_refuses(port), "the port stays closed after the exit")


def exceptions(session, checks, options):
    session.load("checks.html")
    failures = session.evaluate(
        'return exceptionChecks(document.getElementById("si"), document.getElementById("files"));')
    checks.extend(failures, "exceptionChecks")
    unload_and_exit(session, checks)


def files(session, checks, options):
    session.load("checks.html")
    scratch = session.scratch
    failures = session.evaluate(
        f'return fileChecks(document.getElementById("files"), {json.dumps(scratch)});')
    checks.extend(failures, "fileChecks")

    def content(*parts):
        try:
            with open(os.path.join(scratch, *parts), "rb") as f:
                return f.read()
        except OSError as e:
            return str(e)

    checks.equal(content("a.txt"), BOM + TEXT.encode("utf-8") + b"more", "a.txt on disk")
    checks.equal(content("sub", "b.txt"), BOM + b"b", "sub/b.txt on disk")
    checks.equal(sorted(os.listdir(os.path.join(scratch, "copy"))), [],
                 "copy/ after its file was moved and removed")
    unload_and_exit(session, checks)


def listener(session, checks, options):
    relay(session, checks, options, listen=True)


CASES = {"registration": registration, "relay": relay, "listener": listener,
         "exceptions": exceptions, "files": files}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--kvscript")
    parser.add_argument("--kvfiles")
    parser.add_argument("--kvclient")
    parser.add_argument("--skip", help="skip the test, printing this reason")
    parser.add_argument("--timeout", type=float, default=90)
    options = parser.parse_args()
    if options.skip:
        es.skip(options.skip)
    case = CASES[options.case]
    es.run(lambda session, checks: case(session, checks, options),
           [options.kvscript, options.kvfiles], options.timeout)


if __name__ == "__main__":
    main()
