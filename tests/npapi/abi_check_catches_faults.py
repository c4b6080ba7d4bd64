#!/usr/bin/env python3
"""Shows that the generated ABI check fails on real header faults.

Each case copies our NPAPI headers to a temporary folder, makes one edit that
breaks the published interface in a way that has happened in hand-written
headers (a wrong integer type, a lost ABI mask, a missing Unix field, swapped
table entries, a missing build definition ...), then preprocesses, generates,
builds and runs the check exactly as the build does. The case passes when
the check fails and its output names the broken fact. The untouched copy
must pass, so that a check that fails on everything cannot pass this test.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

def case(name, expected=None, header=None, find=None, replace="", drop=(), omissions=None,
         only=None):
    """One header fault: the edit (find, exactly once, in header), or build
    definitions dropped, or an expected-omissions list of its own; expected is
    the text the failing check must show (None: the check must pass). A fault
    that is harmless on some targets names the targets where it is not."""
    return dict(name=name, expected=expected, header=header, find=find, replace=replace,
                drop=drop, omissions=omissions, only=only)


LP64 = ("x86_64-linux", "x86_64-windows")


CASES = [
    case("untouched headers pass"),
    # size_t and uint32_t are the same type on 32-bit targets.
    case("string length as size_t", "NPString.UTF8Length",
         "npruntime.h", "  uint32_t UTF8Length;", "  size_t UTF8Length;", only=LP64),
    case("signed string length", "signed NPString.UTF8Length",
         "npruntime.h", "  uint32_t UTF8Length;", "  int32_t UTF8Length;"),
    case("float scale as double", "NPImageExpose.scaleX",
         "npapi.h", "  float scaleX;", "  double scaleX;"),
    case("toolkit selector without the GCC ABI mask", "value NPNVToolkit",
         "npapi.h", "  NPNVToolkit = (13 | NP_ABI_MASK),", "  NPNVToolkit = 13,"),
    case("NPWindow without the Unix ws_info", "NPWindow",
         "npapi.h", "  void* ws_info; /* an NPSetWindowCallbackStruct */\n", ""),
    case("class callback answering NPBool", "signature NPClass.hasMethod",
         "npruntime.h", "typedef bool (*NPHasMethodFunctionPtr)",
         "typedef NPBool (*NPHasMethodFunctionPtr)"),
    case("signed allocation size", "signature NPNetscapeFuncs.memalloc",
         "npfunctions.h", "NPN_MemAllocProcPtr)(uint32_t size);",
         "NPN_MemAllocProcPtr)(int32_t size);"),
    case("getvalue and setvalue swapped", "NPNetscapeFuncs.getvalue",
         "npfunctions.h", "  NPN_GetValueProcPtr getvalue;\n  NPN_SetValueProcPtr setvalue;\n",
         "  NPN_SetValueProcPtr setvalue;\n  NPN_GetValueProcPtr getvalue;\n"),
    case("host table ending early", "NPNetscapeFuncs",
         "npfunctions.h", "  NPN_SetCurrentAsyncSurfacePtr setcurrentasyncsurface;\n", ""),
    case("one-table NP_Initialize on Unix", "NP_Initialize",
         "npfunctions.h",
         "NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs);",
         "NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs);"),
    case("entry point under another assembler name", "NP_Shutdown",
         "npfunctions.h", "NP_EXPORT(NPError) NP_Shutdown(void);\n/* future",
         'NP_EXPORT(NPError) NP_Shutdown(void) __asm__("NP_Shutdown_v2");\n/* future'),
    case("build without XP_UNIX", "NPWindow", drop=("XP_UNIX",)),
    case("omission listed for a declared fact", "declared but listed",
         omissions="*\tvalue\tNPERR_NO_ERROR\tleft out\n"),
]


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True, timeout=120)
    return result.returncode, result.stdout


def check_headers(args, work, header_dir, drop, omissions):
    """Preprocess, generate, build and run; returns (passed, output)."""
    definitions = [d for d in args.define if d.split("=")[0] not in drop]
    flags = shlex.split(args.cxx_flags) + ["-std=c++17", "-I" + header_dir]
    flags += ["-I" + d for d in args.include]
    flags += ["-D" + d for d in definitions]
    steps = [
        [args.compiler] + flags + ["-E", "-dD", args.probe, "-o", "probe.i"],
        [sys.executable, args.generator, "--tsv", args.tsv, "--preprocessed", "probe.i",
         "--expected-omissions", omissions, "--out", "check.cpp",
         "--symbols-out", "symbols.cpp", "--report", "report.txt"],
        [args.compiler] + flags + ["-I" + args.support, "check.cpp", "symbols.cpp",
                                   "-o", "check"],
        [os.path.join(work, "check")],
    ]
    output = ""
    for step in steps:
        code, text = run(step, work)
        output += text
        if code != 0:
            return False, output
    return True, output


def read_target(report):
    """The target the generator found, from its report's first line."""
    try:
        with open(report, encoding="utf-8") as f:
            words = f.readline().split()
    except OSError:
        return None
    return words[4] if len(words) > 4 and words[:4] == ["NPAPI", "ABI", "check", "for"] else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--cxx-flags", default="")
    parser.add_argument("--headers", required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--define", action="append", default=[])
    parser.add_argument("--probe", required=True)
    parser.add_argument("--support", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--tsv", required=True)
    parser.add_argument("--expected-omissions", required=True)
    args = parser.parse_args()

    failures = 0
    target = None
    for c in CASES:
        name, expected = c["name"], c["expected"]
        if c["only"] is not None and target not in c["only"]:
            print("--   %-45s (not a fault on %s)" % (name, target))
            continue
        started = time.monotonic()
        work = tempfile.mkdtemp(prefix="kv_abi_fault_")
        try:
            header_dir = os.path.join(work, "include")
            shutil.copytree(args.headers, header_dir)
            if c["header"] is not None:
                path = os.path.join(header_dir, c["header"])
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if text.count(c["find"]) != 1:
                    print("FAIL %s: the text to edit is not in %s exactly once; update this case"
                          % (name, c["header"]))
                    failures += 1
                    continue
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.replace(c["find"], c["replace"]))
            omissions = args.expected_omissions
            if c["omissions"] is not None:
                omissions = os.path.join(work, "omissions.tsv")
                with open(omissions, "w", encoding="utf-8") as f:
                    f.write(c["omissions"])
            passed, output = check_headers(args, work, header_dir, c["drop"], omissions)
            if target is None:
                target = read_target(os.path.join(work, "report.txt"))
            seconds = time.monotonic() - started
            if expected is None:
                ok = passed
                why = "the check fails on the published interface"
            else:
                ok = not passed and expected in output
                why = ("the check passes" if passed
                       else "the output does not name %s" % expected)
            if ok:
                print("ok   %-45s (%.1f s)" % (name, seconds))
            else:
                failures += 1
                print("FAIL %s: %s\n%s" % (name, why, output[-4000:]))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("%d of %d cases failed" % (failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
