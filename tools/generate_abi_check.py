#!/usr/bin/env python3
"""Generates the NPAPI ABI check for one target from the measured facts.

Input: abi.tsv (target, kind, name, value), and the preprocessed text of the
NPAPI headers exactly as the target's compiler sees them (the output of
"-E -dD" on abi_probe.cpp). The preprocessed text says which target is built
and which names the headers declare for it: a fact is checked when every name
it mentions is declared there, and listed as not declared otherwise.

Output:
  - a C++ source of static_asserts, one block per fact, that fails to compile
    when the headers differ from the measured interface;
  - a C++ source that defines the measured symbol names, so that the check
    links only when the entry-point declarations produce exactly those names;
  - a report: the facts checked per kind, and every fact left out with the
    reason. A fact left out that is not in the list of expected omissions (or
    an expected omission that is in fact declared) makes the check fail.
"""

import argparse
import re
import sys
from collections import OrderedDict

KINDS = ["sizeof", "alignof", "offsetof", "signed", "value", "slot", "callconv",
         "signature", "symbol"]

# Names that the language or <stdint.h> supply, measured for reference.
BASIC_TYPES = {"bool", "double", "int64_t", "uint64_t", "void*"}

# The function tables whose slots count from 0 with two uint16_t header fields,
# and the class table whose slots count from 0 with one uint32_t field.
TWO_FIELD_TABLES = {"NPNetscapeFuncs", "NPPluginFuncs"}
ONE_FIELD_TABLES = {"NPClass"}

# Facts measured with MOZ_X11 that change or vanish without it.
X11_FACTS = {
    ("sizeof", "NPEvent"), ("alignof", "NPEvent"),
    ("sizeof", "NPSetWindowCallbackStruct"), ("alignof", "NPSetWindowCallbackStruct"),
}
X11_MEMBERS = {"display", "visual", "colormap", "depth"}



def needs_x11(kind, name):
    if (kind, name) in X11_FACTS or name == "NPDrawingModelSyncX":
        return True
    owner, _, member = name.partition(".")
    return owner == "NPSetWindowCallbackStruct" and member in X11_MEMBERS


CALLCONV_ATTRIBUTE = {"cdecl": "cdecl", "stdcall": "stdcall", "sysv_abi": "sysv_abi",
                      "ms_abi": "ms_abi"}

MACRO_ROWS = {"NP_LOADDS", "OSCALL", "NP_EXPORT(T)"}

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
LINEMARKER = re.compile(r'^#\s*(\d+)\s+"([^"]*)"')
DEFINE = re.compile(r"^#define\s+([A-Za-z_][A-Za-z0-9_]*)")
UNDEF = re.compile(r"^#undef\s+([A-Za-z_][A-Za-z0-9_]*)")
PROBE_MARK = re.compile(r"\bkv_abi_(arch|os)\s+([A-Za-z0-9_]+)")


class Declared:
    """What the headers declare for this target, read from preprocessed text."""

    def __init__(self, path, header_names):
        self.identifiers = set()
        self.macros = set()
        self.arch = None
        self.os = None
        current = ""
        with open(path, encoding="utf-8", errors="replace") as text:
            for line in text:
                marker = LINEMARKER.match(line)
                if marker:
                    current = marker.group(2)
                    continue
                base = current.replace("\\", "/").rsplit("/", 1)[-1]
                if base.startswith("abi_probe"):
                    for mark in PROBE_MARK.finditer(line):
                        setattr(self, mark.group(1), mark.group(2))
                    continue
                if base not in header_names:
                    continue
                define = DEFINE.match(line)
                if define:
                    self.macros.add(define.group(1))
                    continue
                undef = UNDEF.match(line)
                if undef:
                    self.macros.discard(undef.group(1))
                    continue
                self.identifiers.update(IDENTIFIER.findall(line))

    @property
    def target(self):
        if self.arch and self.os:
            return "%s-%s" % (self.arch, self.os)
        return None

    def missing(self, names):
        """The names among these that the headers do not declare."""
        return [n for n in names if n not in self.identifiers and n not in self.macros]


def read_facts(path, target):
    facts = []
    with open(path, encoding="utf-8") as table:
        header = table.readline().rstrip("\n").split("\t")
        if header != ["target", "kind", "name", "value"]:
            sys.exit("%s: unexpected header line %r" % (path, header))
        for number, line in enumerate(table, start=2):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 4:
                sys.exit("%s:%d: expected 4 fields" % (path, number))
            if fields[0] == target:
                if fields[1] not in KINDS:
                    sys.exit("%s:%d: unknown kind %r" % (path, number, fields[1]))
                facts.append(tuple(fields[1:]))
    return facts


def read_expected_omissions(path, target):
    expected = {}
    if not path:
        return expected
    with open(path, encoding="utf-8") as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4 and fields[0] in (target, "*"):
                expected[(fields[1], fields[2])] = fields[3]
    return expected


def mentioned_names(kind, name):
    """The identifiers a fact needs the headers to declare."""
    if kind == "callconv" and name in MACRO_ROWS:
        return [name.split("(")[0]]
    if name in BASIC_TYPES:
        return []
    return name.split(".")


def c_string(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return '"' + escaped + '"'


def split_member(name):
    owner, _, path = name.partition(".")
    return owner, path


def member_expr(name):
    owner, path = split_member(name)
    return "std::declval<%s&>().%s" % (owner, path)


def member_type(name):
    return "std::remove_cv_t<decltype(%s)>" % member_expr(name)


def type_of(name):
    return member_type(name) if "." in name else name


def function_type_of(name):
    """The function type of a table field, an entry-point typedef (the names
    ending in Func, pointer types) or an entry-point declaration."""
    if "." in name:
        operand = "decltype(%s)" % member_expr(name)
    elif name.endswith("Func"):
        operand = name
    else:
        operand = "decltype(%s)" % name
    return "kv_abi::FunctionOf<%s>" % operand


class Generator:
    """Turns one fact into the C++ that asserts it."""

    def __init__(self):
        self.lines = []
        self.symbol_lines = []
        self.symbol_checks = []
        self.count = 0

    def emit(self, kind, name, value, code):
        self.count += 1
        self.lines.append("// %s %s = %s" % (kind, name, value))
        self.lines.extend(code)

    def fact(self, kind, name, value):
        what = c_string("%s %s: the measured value is %s" % (kind, name, value))
        if kind == "sizeof":
            expr = "sizeof(%s)" % (member_expr(name) if "." in name else name)
            self.emit(kind, name, value, ["static_assert(%s == %s, %s);" % (expr, value, what)])
        elif kind == "alignof":
            self.emit(kind, name, value,
                      ["static_assert(alignof(%s) == %s, %s);" % (type_of(name), value, what)])
        elif kind == "offsetof":
            owner, path = split_member(name)
            self.emit(kind, name, value,
                      ["static_assert(offsetof(%s, %s) == %s, %s);" % (owner, path, value, what)])
        elif kind == "signed":
            expected = "true" if value == "1" else "false"
            t = type_of(name)
            self.emit(kind, name, value, [
                "static_assert(std::is_integral<%s>::value && std::is_signed<%s>::value == %s, %s);"
                % (t, t, expected, what)])
        elif kind == "value":
            self.emit(kind, name, value, [
                "static_assert(static_cast<long long>(%s) == %sLL, %s);" % (name, value, what)])
        elif kind == "slot":
            owner, path = split_member(name)
            slot = int(value)
            if owner in TWO_FIELD_TABLES:
                offset = "0" if slot == 0 else ("sizeof(uint16_t)" if slot == 1
                                                else "%d * sizeof(void*)" % (slot - 1))
            elif owner in ONE_FIELD_TABLES:
                offset = "%d * sizeof(void*)" % slot
            else:
                sys.exit("slot row for an unknown table: %s" % name)
            self.emit(kind, name, value,
                      ["static_assert(offsetof(%s, %s) == %s, %s);" % (owner, path, offset, what)])
        elif kind == "callconv" and name in MACRO_ROWS:
            expected = "" if value == "(empty)" else value
            macro = "NP_EXPORT(T)" if name == "NP_EXPORT(T)" else name
            self.emit(kind, name, value, [
                "static_assert(kv_abi::sameTokens(KV_ABI_EXPANSION(%s), %s), %s);"
                % (macro, c_string(expected), what)])
        elif kind == "callconv":
            attribute = CALLCONV_ATTRIBUTE.get(value)
            if attribute is None:
                sys.exit("unknown calling convention %r for %s" % (value, name))
            ident = "kv_conv_%d" % self.count
            self.emit(kind, name, value, [
                "typedef %s %s;" % (function_type_of(name), ident),
                "typedef %s __attribute__((%s)) %s_as_measured;" % (ident, attribute, ident),
                # A pointer conversion fails to compile when the conventions
                # differ, which type comparison through templates would miss.
                "constexpr %s_as_measured* %s_pointer = static_cast<%s*>(nullptr);"
                % (ident, ident, ident),
                "static_assert(%s_pointer == nullptr && std::is_same<%s, %s_as_measured>::value, %s);"
                % (ident, ident, ident, what)])
        elif kind == "signature":
            self.emit(kind, name, value, [
                "static_assert(kv_abi::equal(kv_abi::Signature<%s>::text(), %s), %s);"
                % (function_type_of(name), c_string(value), what)])
        elif kind == "symbol":
            # Checked at link time: the probe source defines the measured name,
            # and main() takes the address of the declared function, so the
            # check links only when the declaration emits that name.
            self.count += 1
            self.lines.append("// symbol %s = %s (checked when linking)" % (name, value))
            self.symbol_checks.append((name, value))
            probe = "kv_symbol_probe_%d" % self.count
            self.symbol_lines.append('extern "C" void %s() __asm__(%s);' % (probe, c_string(value)))
            self.symbol_lines.append('extern "C" void %s() {}' % probe)
        else:
            sys.exit("unhandled kind %s" % kind)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tsv", required=True)
    parser.add_argument("--preprocessed", required=True)
    parser.add_argument("--headers", default="npapi.h,npfunctions.h,npruntime.h,nptypes.h")
    parser.add_argument("--expected-omissions", default="")
    parser.add_argument("--without-x11", action="store_true",
                        help="the build has no MOZ_X11: its facts are listed, not checked")
    parser.add_argument("--header-origin", default="ours")
    parser.add_argument("--out", required=True)
    parser.add_argument("--symbols-out", required=True)
    parser.add_argument("--report", required=True)
    args = parser.parse_args()

    declared = Declared(args.preprocessed, set(args.headers.split(",")))
    target = declared.target
    report = []
    gen = Generator()
    unexpected = []
    stale = []
    checked = OrderedDict((k, 0) for k in KINDS)
    totals = OrderedDict((k, 0) for k in KINDS)
    omitted = []

    if target is None:
        report.append("No measured facts for this compiler's target (arch=%s, os=%s)."
                      % (declared.arch, declared.os))
        facts = []
    else:
        facts = read_facts(args.tsv, target)
        if not facts:
            report.append("abi.tsv has no rows for %s." % target)
    # The published headers declare every fact (the facts were measured from
    # them), so with them nothing may be left out; ours may leave out what the
    # list of expected omissions names.
    ours = args.header_origin == "ours"
    expected = read_expected_omissions(args.expected_omissions, target) if ours else {}

    for kind, name, value in facts:
        totals[kind] += 1
        missing = declared.missing(mentioned_names(kind, name))
        if args.without_x11 and needs_x11(kind, name):
            omitted.append((kind, name, value, "measured with MOZ_X11, which this build lacks"))
            continue
        if missing:
            reason = expected.get((kind, name))
            if reason is None:
                reason = "not declared: " + ", ".join(missing)
                unexpected.append((kind, name))
            omitted.append((kind, name, value, reason))
            continue
        if (kind, name) in expected:
            stale.append((kind, name))
        checked[kind] += 1
        gen.fact(kind, name, value)

    if target is not None:
        origin = "our" if args.header_origin == "ours" else "the published SDK's"
        report.insert(0, "NPAPI ABI check for %s against %s headers" % (target, origin))
        report.append("checked %d of %d facts:" % (sum(checked.values()), sum(totals.values())))
        for kind in KINDS:
            if totals[kind]:
                report.append("  %-9s %4d of %4d" % (kind, checked[kind], totals[kind]))
        if args.without_x11:
            report.append("built without MOZ_X11 (no X11 headers): the X11 forms are not checked")
    report.append("facts not checked (%d):" % len(omitted))
    for kind, name, value, reason in omitted:
        report.append("  %s %s = %s  [%s]" % (kind, name, value, reason))
    for kind, name in unexpected:
        report.append("FAIL: %s %s is neither declared nor an expected omission" % (kind, name))
    for kind, name in stale:
        report.append("FAIL: %s %s is declared but listed as an expected omission" % (kind, name))
    failed = bool(unexpected or stale)

    arch_macro = {"x86_64": "defined(__x86_64__)", "i686": "defined(__i386__)"}
    os_macro = {"linux": "defined(__linux__)", "windows": "defined(_WIN32)"}
    out = []
    out.append("// Generated by tools/generate_abi_check.py from abi.tsv; do not edit.")
    out.append("#include <cstddef>")
    out.append("#include <cstdint>")
    out.append("#include <cstdio>")
    out.append("#include <type_traits>")
    out.append("#include <utility>")
    out.append("")
    out.append("#include <npapi.h>")
    out.append("#include <npfunctions.h>")
    out.append("#include <npruntime.h>")
    out.append("")
    out.append('#include "abi_fingerprint.h"')
    out.append("")
    if target is not None:
        arch, os_name = target.split("-")
        out.append("#if !(%s && %s)" % (arch_macro[arch], os_macro[os_name]))
        out.append('#error "generated for %s, compiled for another target"' % target)
        out.append("#endif")
        out.append("")
    out.append("#if defined(__GNUC__)")
    out.append("// The facts are compared in unevaluated expressions and asserts only.")
    out.append('#pragma GCC diagnostic ignored "-Wunused-local-typedefs"')
    out.append("#endif")
    out.append("")
    out.append("namespace {")
    out.extend(gen.lines)
    out.append("")
    out.append("const char kReport[] =")
    for line in report:
        out.append("    %s" % c_string(line + "\n"))
    out.append("    ;")
    out.append("}  // namespace")
    out.append("")
    out.append("int main() {")
    out.append("  int failures = %d;" % (1 if failed else 0))
    out.append("  std::fputs(kReport, stdout);")
    if gen.symbol_checks:
        out.append("  // Every entry point is referenced, so that the link needs its name.")
        out.append("  void (*volatile entryPoints[])() = {")
        for name, value in gen.symbol_checks:
            out.append("      reinterpret_cast<void (*)()>(&%s),  // %s" % (name, value))
        out.append("  };")
        out.append("  for (auto entry : entryPoints) failures += entry == nullptr;")
    if target is None:
        out.append('  std::puts("no measured facts for this target");')
        out.append("  return 77;")
    else:
        out.append('  std::puts(failures == 0 ? "PASSED" : "FAILED");')
        out.append("  return failures == 0 ? 0 : 1;")
    out.append("}")

    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    with open(args.symbols_out, "w", encoding="utf-8") as f:
        f.write("// Generated by tools/generate_abi_check.py from abi.tsv; do not edit.\n")
        f.write("// Definitions under the measured assembler names of the entry points.\n")
        f.write("\n".join(gen.symbol_lines) + "\n")
    with open(args.report, "w", encoding="utf-8") as f:
        f.write("\n".join(report) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
