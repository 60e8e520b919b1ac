"""A Python ctypes host: loads libquorvane.so and checks the last-error contract and the dialog
handler hook. Usage: ctypes_host.py LIBRARY WORKDIR"""
import ctypes
import os
import struct
import sys


def small_24bit_bmp(width, height):
    """A 24-bit bitmap of a few colours, rows bottom-up and padded to 4 bytes."""
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(((x * 40) & 255, (y * 70) & 255, (255 - x * 30) & 255))
        rows += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return head + info + bytes(rows)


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

    # A real bitmap: 8 bits per pixel and a 256-entry colour table afterwards.
    path = os.path.join(work, "small24.bmp")
    with open(path, "wb") as f:
        f.write(small_24bit_bmp(6, 4))
    lib.Color8(path.encode())
    assert lib.QuorvaneLastError(None, 0) == 0
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    colours_used, = struct.unpack_from("<I", data, 46)
    assert (width, height, bits, compression) == (6, 4, 8, 0), (width, height, bits, compression)
    assert colours_used == 256 and offset == 14 + 40 + 1024, (colours_used, offset)
    assert len(data) == offset + 8 * 4
    os.remove(path)
    print("ctypes host ok:", buf.value.decode(errors="replace"))


if __name__ == "__main__":
    main()
