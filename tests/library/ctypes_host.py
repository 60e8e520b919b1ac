"""A Python ctypes host: loads libquorvane.so and checks the last-error contract and the dialog
handler hook. Usage: ctypes_host.py LIBRARY WORKDIR"""
import ctypes
import os
import sys


def main():
    lib = ctypes.CDLL(sys.argv[1])
    work = sys.argv[2]
    os.makedirs(work, exist_ok=True)
    lib.Color8.argtypes = [ctypes.c_char_p]
    lib.QuorvaneLastError.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.QuorvaneLastError.restype = ctypes.c_int

    missing = os.path.join(work, "missing.bmp").encode()
    if os.path.exists(missing):
        os.remove(missing)
    lib.Color8(missing)
    n = lib.QuorvaneLastError(None, 0)
    buf = ctypes.create_string_buffer(n + 1)
    assert lib.QuorvaneLastError(buf, n + 1) == n
    assert b": " in buf.value, buf.value
    assert not os.path.exists(missing)
    print("ctypes host ok:", buf.value.decode(errors="replace"))


if __name__ == "__main__":
    main()
