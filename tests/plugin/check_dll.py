#!/usr/bin/env python3
"""Reads a built kvscript.dll as a Windows browser does and checks what it
finds there: the export table (names and ordinals), the imported DLLs (only
the system's own, since the runtime is linked in), the version block with its
fixed part, string table and translation, the manifest, and on 32-bit builds
the stdcall returns of the entry points.

Usage: check_dll.py DLL [OBJDUMP]
"""
import re
import struct
import subprocess
import sys

EXPECTED_EXPORTS = {1: "NP_GetEntryPoints", 2: "NP_Initialize", 3: "NP_Shutdown"}
# Bytes of arguments each entry point pops on return as stdcall (i686).
STDCALL_POP = {"NP_GetEntryPoints": 4, "NP_Initialize": 4, "NP_Shutdown": 0}
EXPECTED_STRINGS = {
    "MIMEType": "application/x-korvel-si-plugin",
    "FileExtents": "*",
    "FileOpenName": "kvscript",
    "FileDescription": "kvscript",
    "InternalName": "kvscript",
    "OriginalFilename": "kvscript.dll",
    "ProductName": "Korvel Scripting Interface",
    "FileVersion": "1, 0, 0, 1",
    "ProductVersion": "1, 0, 0, 1",
    "Comments": "",
    "LegalTrademarks": "",
    "PrivateBuild": "",
    "SpecialBuild": "",
}
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "advapi32.dll", "user32.dll"}
RT_VERSION, RT_MANIFEST = 16, 24

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


class PeImage:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.image_base = (struct.unpack_from("<Q", data, optional + 24)[0] if magic == 0x20B
                           else struct.unpack_from("<I", data, optional + 28)[0])
        count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise ValueError("RVA %#x outside every section" % rva)

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def exports(self):
        rva, size = self.directories[0]
        if not size:
            return {}
        (_, _, _, _, _, base, functions, names, address_table, name_table,
         ordinal_table) = struct.unpack_from("<IIHHIIIIIII", self.data, self.offset(rva))
        by_ordinal = {}
        for i in range(names):
            name = self.cstring(struct.unpack_from("<I", self.data,
                                                   self.offset(name_table + 4 * i))[0])
            index = struct.unpack_from("<H", self.data, self.offset(ordinal_table + 2 * i))[0]
            target = struct.unpack_from("<I", self.data, self.offset(address_table + 4 * index))[0]
            by_ordinal[base + index] = (name, target)
        check(functions == names, "every exported function has a name (%d functions, %d names)"
              % (functions, names))
        return by_ordinal

    def imports(self):
        rva, size = self.directories[1]
        found = []
        position = self.offset(rva)
        while size:
            name = struct.unpack_from("<I", self.data, position + 12)[0]
            if name == 0:
                break
            found.append(self.cstring(name))
            position += 20
        return found

    def resources(self):
        """(type, id, language) -> bytes for every leaf of the resource tree."""
        rva, _ = self.directories[2]
        root = self.offset(rva)
        leaves = {}

        def walk(directory, path):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                key, value = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if value & 0x80000000:
                    walk(root + (value & 0x7FFFFFFF), path + [key])
                else:
                    data_rva, data_size = struct.unpack_from("<II", self.data, root + value)
                    start = self.offset(data_rva)
                    leaves[tuple(path + [key])] = self.data[start:start + data_size]

        walk(root, [])
        return leaves


def version_node(block, position):
    """One version-resource node: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", block, position)
    end = position + length
    key_start = position + 6
    key_end = key_start
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[key_start:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if value_type == 1 else value_length
    value = block[value_start:value_start + value_size]
    children = []
    child = (value_start + value_size + 3) & ~3
    while child < end:
        node = version_node(block, child)
        children.append(node)
        child = (node[4] + 3) & ~3
    return key, value, value_type, children, end


def check_version_block(block):
    key, fixed, _, children, _ = version_node(block, 0)
    check(key == "VS_VERSION_INFO", "version block key %r" % key)
    (signature, _, file_ms, file_ls, product_ms, product_ls, _, flags, os_kind, file_type,
     _, _, _) = struct.unpack_from("<13I", fixed, 0)
    check(signature == 0xFEEF04BD, "fixed file info signature %#x" % signature)
    check((file_ms, file_ls) == (0x00010000, 0x00000001),
          "file version %#010x.%#010x, expected 1.0.0.1" % (file_ms, file_ls))
    check((product_ms, product_ls) == (0x00010000, 0x00000001),
          "product version %#010x.%#010x, expected 1.0.0.1" % (product_ms, product_ls))
    check(flags == 0, "file flags %#x (debug, pre-release...) expected none" % flags)
    check(os_kind == 0x4, "file OS %#x, expected VOS__WINDOWS32" % os_kind)
    check(file_type == 2, "file type %d, expected VFT_DLL" % file_type)

    blocks = {child[0]: child for child in children}
    check(set(blocks) == {"StringFileInfo", "VarFileInfo"}, "version blocks %s" % sorted(blocks))
    tables = {table[0]: table for table in blocks.get("StringFileInfo", ("", b"", 0, [], 0))[3]}
    check(list(tables) == ["040904e4"], "string tables %s, expected only 040904e4" % list(tables))
    strings = {}
    for entry in tables.get("040904e4", ("", b"", 0, [], 0))[3]:
        raw = entry[1].decode("utf-16-le")
        # VerQueryValue hands out the value up to its terminating zero.
        check(raw.endswith("\0") or raw == "", "%s is zero-terminated" % entry[0])
        strings[entry[0]] = raw.rstrip("\0")
    for name, expected in EXPECTED_STRINGS.items():
        check(strings.get(name) == expected,
              "string %s = %r, expected %r" % (name, strings.get(name), expected))
    extra = set(strings) - set(EXPECTED_STRINGS)
    check(not extra, "unexpected version strings %s" % sorted(extra))

    variables = {var[0]: var for var in blocks.get("VarFileInfo", ("", b"", 0, [], 0))[3]}
    translation = variables.get("Translation", ("", b"", 0, [], 0))[1]
    check(translation == struct.pack("<HH", 0x0409, 1252),
          "translation %s, expected 0x0409 1252" % translation.hex())


def check_stdcall(path, objdump, exports, image):
    for name, target in exports.values():
        address = image.image_base + target
        listing = subprocess.run(
            [objdump, "-d", "--no-show-raw-insn", "--start-address=%#x" % address,
             "--stop-address=%#x" % (address + 512), path],
            capture_output=True, text=True, check=True).stdout
        # Only the function itself: the listing runs on into its neighbours.
        labels = [m.start() for m in re.finditer(r"^[0-9a-f]+ <[^>]*>:$", listing, re.M)]
        if len(labels) > 1:
            listing = listing[:labels[1]]
        returns = re.findall(r"\bret\s*(\$0x[0-9a-f]+)?", listing)
        pops = {int(r[1:], 16) if r else 0 for r in returns}
        check(returns and pops == {STDCALL_POP[name]},
              "%s returns popping %s bytes, expected %d (stdcall)"
              % (name, sorted(pops), STDCALL_POP[name]))


def main():
    path = sys.argv[1]
    objdump = sys.argv[2] if len(sys.argv) > 2 else None
    with open(path, "rb") as f:
        image = PeImage(f.read())

    check(image.characteristics & 0x2000, "the image is a DLL")
    exports = image.exports()
    names = {ordinal: name for ordinal, (name, _) in exports.items()}
    check(names == EXPECTED_EXPORTS, "exports %s, expected %s" % (names, EXPECTED_EXPORTS))

    imported = image.imports()
    foreign = [dll for dll in imported if dll.lower() not in SYSTEM_DLLS]
    check(not foreign, "imports beyond the system DLLs: %s" % foreign)

    resources = image.resources()
    versions = [data for key, data in resources.items() if key[0] == RT_VERSION]
    if check(len(versions) == 1, "one version resource (found %d)" % len(versions)):
        check_version_block(versions[0])
    manifests = {key[1]: data for key, data in resources.items() if key[0] == RT_MANIFEST}
    check(list(manifests) == [2], "manifest resource ids %s, expected [2]" % list(manifests))
    manifest = manifests.get(2, b"").decode("utf-8", "replace")
    check(re.search(r'requestedExecutionLevel\s+level="asInvoker"', manifest),
          "the manifest requests asInvoker")

    if image.machine == 0x14C and objdump:
        check_stdcall(path, objdump, exports, image)

    for failure in failures:
        print("FAIL:", failure)
    print("%s: %s (machine %#x, exports %s, imports %s)"
          % (path, "ok" if not failures else "%d failures" % len(failures), image.machine,
             names, imported))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
