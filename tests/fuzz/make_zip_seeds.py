#!/usr/bin/python3
"""Writes the seed corpora of the zip list and join fuzz targets (small archives, made with
Python's zipfile and by hand). Run from the repository's top: tests/fuzz/make_zip_seeds.py"""
import io
import os
import struct
import zlib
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


def zip64_join_set(entries, parts, comment=b"", descriptor=None):
    """A split set (in the join target's equal parts) whose figures all go through zip64: every
    local header carries a zip64 block with its sizes, every central header marks its sizes,
    offset and disk, which its block holds, and the set ends in zip64 end records with the end
    record's counts, size and offset marked. descriptor: (signature, wide) for a data
    descriptor behind every entry's data; the local sizes are then 0."""
    def build(place, comment):
        out = bytearray(b"PK\x07\x08")
        placed, headers = [], []
        for name, data in entries:
            crc, n = zlib.crc32(data), len(data)
            placed.append(place(len(out)))
            headers.append((len(out), 30 + len(name)))
            local = 0 if descriptor else n
            x = struct.pack("<HHQQ", 1, 16, local, local)
            out += struct.pack("<LHHHHHLLLHH", 0x04034B50, 45, 8 if descriptor else 0, 0, 0, 0x5B21,
                               0 if descriptor else crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name), len(x))
            out += name + x + data
            if descriptor:
                signature, wide = descriptor
                out += (b"PK\x07\x08" if signature else b"") + struct.pack("<L", crc)
                out += struct.pack("<QQ" if wide else "<LL", n, n)
        start = len(out)
        for (name, data), (disk, offset) in zip(entries, placed):
            crc, n = zlib.crc32(data), len(data)
            x = struct.pack("<HHQQQL", 1, 28, n, n, offset, disk)
            headers.append((len(out), 46 + len(name)))
            out += struct.pack("<LHHHHHHLLLHHHHHLL", 0x02014B50, 0x031E, 45, 8 if descriptor else 0, 0, 0,
                               0x5B21, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name), len(x), 0, 0xFFFF, 0, 0,
                               0xFFFFFFFF)
            out += name + x
        record = len(out)
        cd_disk, cd_offset = place(start)
        last, record_offset = place(record)
        out += struct.pack("<LQHHLLQQQQ", 0x06064B50, 44, 0x031E, 45, last, cd_disk, len(entries),
                           len(entries), record - start, cd_offset)
        out += struct.pack("<LLQL", 0x07064B50, last, record_offset, parts)
        out += struct.pack("<LHHHHLLH", 0x06054B50, last, cd_disk, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                           len(comment)) + comment
        return bytes(out), headers
    # A header and its name stay within one part, as a multi-part writer keeps them; the
    # comment grows until the equal parts fall that way. The layout does not depend on the
    # offsets stored.
    for pad in range(1000):
        data, headers = build(lambda pos: (0, pos), comment + b" " * pad)
        chunk = len(data) // parts
        if all(parts == 1 or (at // chunk == (at + length - 1) // chunk) for at, length in headers):
            break
    disk = lambda pos: min(pos // chunk, parts - 1)
    return build(lambda pos: (disk(pos), pos - disk(pos) * chunk), comment + b" " * pad)[0]


def zip64_join_seeds():
    entries = [(b"one.txt", b"1" * 300), (b"two/Two.TXT", b"2" * 200), (b"empty", b""), (b"three", b"3" * 250)]
    for parts in (1, 3):
        write("zip_join_fuzz", "zip64_%d" % parts, parts - 1, zip64_join_set(entries, parts, b"c"))
    for signature, wide in ((True, False), (False, False), (True, True), (False, True)):
        name = "zip64_descriptor_%s_%d" % ("signed" if signature else "bare", 64 if wide else 32)
        write("zip_join_fuzz", name, 1, zip64_join_set(entries, 2, descriptor=(signature, wide)))


zip64_join_seeds()
