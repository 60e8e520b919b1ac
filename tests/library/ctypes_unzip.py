"""A Python ctypes host that calls Unzip: an archive written by Python's zipfile, an encrypted
one whose password the host's dialog handler gives, and a drive that is not present (the
exception read through QuorvaneLastError). Usage: ctypes_unzip.py LIBRARY WORKDIR"""
import ctypes
import os
import shutil
import subprocess
import sys
import zipfile


class Dialog(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("title", ctypes.c_char_p), ("message", ctypes.c_char_p),
                ("buttons", ctypes.c_uint), ("default_button", ctypes.c_int),
                ("cancel_button", ctypes.c_int), ("password", ctypes.c_void_p),
                ("password_size", ctypes.c_size_t)]


HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(Dialog))
PASSWORD_KIND = 0x14
seen = []


def answer(_context, dialog):
    d = dialog.contents
    seen.append((d.kind, d.message))
    if d.kind == PASSWORD_KIND:
        secret = b"py-pw\0"
        ctypes.memmove(d.password, secret, min(len(secret), d.password_size))
    return 1  # OK


def main():
    lib = ctypes.CDLL(sys.argv[1])
    work = sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "out"))
    lib.Unzip.argtypes = [ctypes.c_char_p] * 3
    lib.QuorvaneLastError.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.QuorvaneLastError.restype = ctypes.c_int
    lib.QuorvaneSetDialogHandler.argtypes = [HANDLER, ctypes.c_void_p]
    handler = HANDLER(answer)
    lib.QuorvaneSetDialogHandler(handler, None)
    out = os.path.join(work, "out").encode()

    plain = os.path.join(work, "plain.zip")
    with zipfile.ZipFile(plain, "w", zipfile.ZIP_LZMA) as z:
        z.writestr("dir/lzma.txt", "made by zipfile " * 100)
    lib.Unzip(plain.encode(), out, b"*.*")
    assert lib.QuorvaneLastError(None, 0) == 0
    with open(os.path.join(work, "out", "dir", "lzma.txt")) as f:
        assert f.read() == "made by zipfile " * 100

    src = os.path.join(work, "secret.txt")
    with open(src, "w") as f:
        f.write("hidden")
    enc = os.path.join(work, "enc.zip")
    subprocess.run(["zip", "-qj", "-P", "py-pw", enc, src], check=True)
    os.remove(src)
    lib.Unzip(enc.encode(), out, b"*.*")
    assert lib.QuorvaneLastError(None, 0) == 0
    assert [k for k, _ in seen] == [PASSWORD_KIND], seen
    with open(os.path.join(work, "out", "secret.txt")) as f:
        assert f.read() == "hidden"

    lib.Unzip(b"C:\\a.zip", out, b"*.*")
    n = lib.QuorvaneLastError(None, 0)
    buf = ctypes.create_string_buffer(n + 1)
    lib.QuorvaneLastError(buf, n + 1)
    assert buf.value.startswith(b"EZipError: "), buf.value
    lib.QuorvaneSetDialogHandler(HANDLER(0), None)
    print("ctypes unzip ok")


if __name__ == "__main__":
    main()
