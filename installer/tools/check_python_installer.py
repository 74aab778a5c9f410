#!/usr/bin/env python3
"""Refuses a file that is not the Python installer this program carries: the
official installer of Python 3.15.2 for 64-bit Windows (python-3.15.2-amd64.exe).
A wrong file given by mistake (another version, the 32-bit build, a download
cut short, an HTML error page) would otherwise be embedded and fail only on the
hall's computer, when the installer runs it.

    check_python_installer.py FILE     exit status 0 when FILE fits, else 1
"""
import os
import struct
import sys

NAME = "python-3.15.2-amd64.exe"
SIZE = 37694360
AMD64 = 0x8664


def problem(path):
    """What is wrong with the file, or "" when it fits."""
    size = os.path.getsize(path)
    if size != SIZE:
        return "it has %d bytes, the installer has %d" % (size, SIZE)
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ":
        return "it does not begin with the signature MZ of a Windows program"
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if pe + 6 > len(head) or head[pe:pe + 4] != b"PE\0\0":
        return "it has no PE signature"
    machine = struct.unpack_from("<H", head, pe + 4)[0]
    if machine != AMD64:
        return "it is built for machine type 0x%04x, not for 64-bit Windows (0x%04x)" % (machine, AMD64)
    return ""


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    path = argv[1]
    if not os.path.isfile(path):
        print("PYTHON_INSTALLER %s: no such file" % path, file=sys.stderr)
        return 1
    why = problem(path)
    if why:
        print("PYTHON_INSTALLER %s is not the official %s: %s" % (path, NAME, why), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
