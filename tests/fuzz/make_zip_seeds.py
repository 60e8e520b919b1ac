#!/usr/bin/python3
"""Writes the seed corpora of the zip list and join fuzz targets (small archives, made with
Python's zipfile and by hand). Run from the repository's top: tests/fuzz/make_zip_seeds.py"""
import io
import os
import struct
import zipfile

TOP = os.path.join(os.path.dirname(__file__), "corpus")


def archive(entries, comment=b"", method=zipfile.ZIP_DEFLATED, system=None):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            if system is not None:
                info.create_system = system
            z.writestr(info, data)
        z.comment = comment
    return buf.getvalue()


def split(data, parts):
    """A spanned set of equal-size parts from one archive: the spanning marker first, disk
    numbers and offsets per part as a multi-part writer stores them."""
    whole = b"PK\x07\x08" + data
    eocd = whole.rfind(b"PK\x05\x06")
    count = struct.unpack_from("<H", whole, eocd + 10)[0]
    cd_size, cd_off = struct.unpack_from("<LL", whole, eocd + 12)
    cd_off += 4
    buf = bytearray(whole)
    pos = cd_off
    for _ in range(count):
        nlen, xlen, clen = struct.unpack_from("<HHH", buf, pos + 28)
        local = struct.unpack_from("<L", buf, pos + 42)[0] + 4
        struct.pack_into("<HHHHL", buf, pos + 34, 0, 0, 0, 0, 0)  # placeholder, fixed below
        buf[pos + 34:pos + 36] = struct.pack("<H", 0)
        buf[pos + 42:pos + 46] = struct.pack("<L", local)
        pos += 46 + nlen + xlen + clen
    chunk = len(buf) // parts
    def disk_of(offset):
        return min(offset // chunk, parts - 1)
    pos = cd_off
    for _ in range(count):
        nlen, xlen, clen = struct.unpack_from("<HHH", buf, pos + 28)
        local = struct.unpack_from("<L", buf, pos + 42)[0]
        struct.pack_into("<H", buf, pos + 34, disk_of(local))
        struct.pack_into("<L", buf, pos + 42, local - disk_of(local) * chunk)
        pos += 46 + nlen + xlen + clen
    last = parts - 1
    struct.pack_into("<HHHH", buf, eocd + 4, last, disk_of(cd_off), count, count)
    struct.pack_into("<L", buf, eocd + 16, cd_off - disk_of(cd_off) * chunk)
    return bytes(buf)


def with_zip64_records(data):
    """The archive with zip64 end records before its end record, whose count then overflows."""
    eocd = data.rfind(b"PK\x05\x06")
    disk, cd_disk, n_disk, n, size, offset, clen = struct.unpack_from("<4H2LH", data, eocd + 4)
    rec = struct.pack("<LQHHLLQQQQ", 0x06064B50, 44, 45, 45, disk, cd_disk, n_disk, n, size, offset)
    loc = struct.pack("<LLQL", 0x07064B50, 0, eocd, 1)
    end = data[eocd:eocd + 10] + struct.pack("<H", 0xFFFF) + data[eocd + 12:]
    return data[:eocd] + rec + loc + end


def write(target, name, option, data):
    os.makedirs(os.path.join(TOP, target), exist_ok=True)
    with open(os.path.join(TOP, target, name), "wb") as f:
        f.write(bytes([option]) + data)


small = [("a.txt", b"hello"), ("dir/", b""), ("dir/b.txt", b"b" * 300)]
write("zip_list_fuzz", "deflate", 0, archive(small, b"comment"))
write("zip_list_fuzz", "stored_dos", 2, archive(small, method=zipfile.ZIP_STORED, system=0))
write("zip_list_fuzz", "utf8_name", 4, archive([("\u00e4\u20ac.txt", b"x")], system=0))
write("zip_list_fuzz", "sfx_prefix", 0, b"MZ" + b"\0" * 62 + archive(small))
write("zip_list_fuzz", "empty", 0, archive([]))
write("zip_list_fuzz", "trailer", 1, archive(small) + b"\0" * 10)
write("zip_list_fuzz", "bzip2", 0, archive(small, method=zipfile.ZIP_BZIP2))
write("zip_list_fuzz", "zip64_records", 0, with_zip64_records(archive(small, b"c")))

stored = [("one.txt", b"1" * 100), ("two/Two.TXT", b"2" * 200), ("three", b"3" * 50)]
for parts in (1, 2, 3):
    write("zip_join_fuzz", "compat_%d" % parts, parts - 1, split(archive(stored, b"c", zipfile.ZIP_STORED), parts))
    write("zip_join_fuzz", "numbered_%d" % parts, 4 | (parts - 1), split(archive(stored, method=zipfile.ZIP_STORED), parts))
write("zip_join_fuzz", "deflate_2", 1, split(archive(small, b"comment"), 2))
