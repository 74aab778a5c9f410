#!/usr/bin/env python3
"""make installer PYTHON_INSTALLER=... carries only the official 64-bit Python
3.15.2 installer: a file of another size or without the signature of a 64-bit
Windows program is refused before anything is built."""
import os
import struct
import subprocess
import sys
import tempfile

src = sys.argv[1]
tool = os.path.join(src, "tools", "check_python_installer.py")
SIZE = 37694360


def program(path, size=SIZE, machine=0x8664, mz=b"MZ", pe=b"PE\0\0"):
    head = bytearray(0x200)
    head[0:2] = mz
    struct.pack_into("<I", head, 0x3C, 0x80)
    head[0x80:0x84] = pe
    struct.pack_into("<H", head, 0x84, machine)
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)  # sparse: no 37 MB written


def check(path):
    r = subprocess.run([sys.executable, tool, path], capture_output=True, text=True)
    return r.returncode, r.stderr.strip()


failures = []
with tempfile.TemporaryDirectory() as tmp:
    good = os.path.join(tmp, "python-3.15.2-amd64.exe")
    program(good)
    code, err = check(good)
    if code != 0:
        failures.append("the official shape was refused: " + err)

    cases = [
        ("python-3.14.0-amd64.exe", dict(size=28000000), "has 28000000 bytes, the installer has 37694360"),
        ("python-3.15.2.exe", dict(machine=0x14C), "machine type 0x014c, not for 64-bit Windows"),
        ("download.html", dict(mz=b"<h"), "does not begin with the signature MZ"),
        ("cut.exe", dict(pe=b"\0\0\0\0"), "has no PE signature"),
    ]
    for name, shape, want in cases:
        path = os.path.join(tmp, name)
        program(path, **shape)
        code, err = check(path)
        if code != 1 or want not in err or "is not the official python-3.15.2-amd64.exe" not in err:
            failures.append("%s: exit %d, %r" % (name, code, err))

    # Through the build script: refused before anything is compiled.
    app = os.path.join(tmp, "app")
    os.makedirs(app)
    open(os.path.join(app, "index.html"), "w").close()
    out = os.path.join(tmp, "setup.exe")
    env = dict(os.environ, APP_DIR=app, PYTHON_INSTALLER=os.path.join(tmp, "download.html"),
               OUT=out, WORK=os.path.join(tmp, "work"))
    env.pop("PYTHON_INSTALLER_CHECK", None)
    r = subprocess.run(["bash", os.path.join(src, "build-windows.sh")], env=env,
                       capture_output=True, text=True, timeout=60)
    if r.returncode == 0 or "is not the official python-3.15.2-amd64.exe" not in r.stderr:
        failures.append("build-windows.sh: exit %d, %r" % (r.returncode, r.stderr))
    if os.path.exists(out) or os.path.exists(os.path.join(tmp, "work")):
        failures.append("build-windows.sh built something for a refused installer")

for f in failures:
    print("FAIL", f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
