#!/usr/bin/env python3
"""Checks setup.exe's PE header and resources as objdump reads them: a 64-bit
console program carrying the manifest, the version resource and the icon.

    check_pe.py OBJDUMP setup.exe
"""
import re
import subprocess
import sys


def main():
    objdump, exe = sys.argv[1], sys.argv[2]
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    dump = subprocess.run([objdump, "-s", "-j", ".rsrc", exe], capture_output=True, text=True,
                          check=True).stdout
    rsrc = bytearray()
    for line in dump.splitlines():
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if m:
            rsrc += bytes.fromhex(m.group(1).replace(" ", ""))

    failures = []

    def expect(cond, what):
        print(("ok   " if cond else "FAIL ") + what)
        if not cond:
            failures.append(what)

    expect(re.search(r"Magic\s+020b\s+\(PE32\+\)", headers) is not None, "64-bit (PE32+)")
    expect(re.search(r"Subsystem\s+00000003\s+\(Windows CUI\)", headers) is not None,
           "console subsystem")
    top = headers.split("The .rsrc Resource Directory section:")[-1]
    # the type table is the first level: its entries are indented by three spaces
    types = set(int(t, 16) for t in re.findall(r"^[0-9a-f]+   Entry: ID: (0x[0-9a-f]+)", top, re.M))
    for rt, name in [(3, "icon images"), (14, "icon group"), (16, "version"), (24, "manifest")]:
        expect(rt in types, "resource type %d (%s)" % (rt, name))

    text = bytes(rsrc)
    for piece in ['name="Livarta.Zeved.Setup"', 'version="2026.11.0.0"',
                  'processorArchitecture="amd64"', 'type="win32"',
                  "<description>Установка: Ливарта соревнований по самбо</description>",
                  'level="asInvoker" uiAccess="false"',
                  '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>',
                  'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"']:
        expect(piece.encode("utf-8") in text, "manifest: " + piece)
    for key, value in [("CompanyName", "Велиндор"),
                       ("FileDescription", "Установка: Ливарта соревнований по самбо"),
                       ("ProductName", "Ливарта соревнований по самбо"),
                       ("FileVersion", "2026.12"), ("ProductVersion", "2026.12")]:
        k = key.encode("utf-16-le")
        v = value.encode("utf-16-le")
        at = text.find(k)
        expect(at >= 0 and v in text[at:at + 200], "version: %s = %s" % (key, value))
    expect(text.count(b"\x89PNG\r\n\x1a\n") == 7, "seven PNG icon images")
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
