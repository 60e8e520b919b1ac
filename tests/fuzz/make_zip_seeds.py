#!/usr/bin/python3
"""Writes the seed corpora of the zip list and join fuzz targets and the engine's zip64 seeds (small
archives, made with Python's zipfile and by hand). Run from the repository's top: tests/fuzz/make_zip_seeds.py"""
import io
import os
import struct
import zlib
import zipfile
import zlib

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


def directory_zip64_seeds():
    """Zip64 forms for the directory reader: end records found through the locator (with an
    extensible data sector, behind an uncorrected prefix, pointing at itself), every figure of
    the end record marked, entries whose sizes and offset are marked and kept in the zip64
    extra (complete or short), and Unicode path extras with a matching and a stale CRC."""
    def zip64_end(data, sector=b"", prefix=b"", locator_at=None, mark=True):
        eocd = data.rfind(b"PK\x05\x06")
        n, size, offset = struct.unpack_from("<HLL", data, eocd + 10)
        record_at = eocd + len(prefix)
        rec = struct.pack("<LQHHLLQQQQ", 0x06064B50, 44 + len(sector), 45, 45, 0, 0, n, n, size,
                          offset) + sector
        loc = struct.pack("<LLQL", 0x07064B50, 0, record_at if locator_at is None else locator_at, 1)
        end = bytearray(data[eocd:])
        if mark:
            struct.pack_into("<HHLL", end, 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        return prefix + data[:eocd] + rec + loc + bytes(end)

    def marked(data, block):
        """The first central header's sizes and offset marked, block as its extra field."""
        cd = data.find(b"PK\x01\x02")
        buf = bytearray(data)
        struct.pack_into("<LL", buf, cd + 20, 0xFFFFFFFF, 0xFFFFFFFF)
        struct.pack_into("<L", buf, cd + 42, 0xFFFFFFFF)
        return marked_extra(bytes(buf), block)

    def unicode_path(name, for_name):
        body = b"\x01" + struct.pack("<L", zlib.crc32(for_name)) + name
        return struct.pack("<HH", 0x7075, len(body)) + body

    one = [("a.txt", b"hello")]
    plain = archive(one, method=zipfile.ZIP_STORED)
    write("zip_list_fuzz", "zip64_marked_end", 0, zip64_end(plain))
    write("zip_list_fuzz", "zip64_sector", 0, zip64_end(plain, sector=b"\x99\x99\x04\x00data"))
    write("zip_list_fuzz", "zip64_prefix", 0, zip64_end(plain, prefix=b"MZ" + b"\0" * 98))
    write("zip_list_fuzz", "zip64_locator_self", 0, zip64_end(plain, locator_at=plain.rfind(b"PK\x05\x06") + 56))
    write("zip_list_fuzz", "zip64_unmarked", 0, zip64_end(plain, mark=False))
    wide = struct.pack("<HHQQQ", 1, 24, 5, 5, 0)
    write("zip_list_fuzz", "zip64_extra", 0, marked(plain, wide))
    write("zip_list_fuzz", "zip64_extra_short", 0, marked(plain, wide[:4 + 16].replace(b"\x18\x00", b"\x10\x00", 1)))
    # A code page 437 name without the UTF-8 flag: written as "u.txt", then its bytes replaced.
    raw = b"\x81.txt"
    cp437 = archive([("u.txt", b"x")], method=zipfile.ZIP_STORED, system=0).replace(b"u.txt", raw)
    write("zip_list_fuzz", "unicode_path", 0, marked_extra(cp437, unicode_path("\u0416.txt".encode(), raw)))
    write("zip_list_fuzz", "unicode_path_stale", 0,
          marked_extra(cp437, unicode_path("\u0416.txt".encode(), b"old.txt")))


def marked_extra(data, block):
    """block appended to the first central header's extra field, the sizes left as they are."""
    cd = data.find(b"PK\x01\x02")
    nlen, xlen = struct.unpack_from("<HH", data, cd + 28)
    buf = bytearray(data)
    struct.pack_into("<H", buf, cd + 30, xlen + len(block))
    at = cd + 46 + nlen + xlen
    out = bytes(buf[:at]) + block + bytes(buf[at:])
    eocd = out.rfind(b"PK\x05\x06")
    size = struct.unpack_from("<L", out, eocd + 12)[0]
    return out[:eocd + 12] + struct.pack("<L", size + len(block)) + out[eocd + 16:]


directory_zip64_seeds()


def engine_zip64_seeds():
    """Zip64 archives for the engine target (raw archives, no option byte): end records with
    marks in the 32-bit record, zip64 extras for every field, 64-bit data descriptors, a
    prefixed archive whose offsets were left as written, and records that lie."""
    def entry(name, data, offset, deflate=False, descriptor=False):
        body = zlib.compress(data, 9)[2:-4] if deflate else data
        crc = zlib.crc32(data)
        flags = 8 if descriptor else 0
        method = 8 if deflate else 0
        lextra = struct.pack("<HHQQ", 1, 16, 0 if descriptor else len(data), 0 if descriptor else len(body))
        local = struct.pack("<LHHHHHLLLHH", 0x04034B50, 45, flags, method, 0, 0x5621,
                            0 if descriptor else crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name), len(lextra))
        local += name + lextra + body
        if descriptor:
            local += struct.pack("<LLQQ", 0x08074B50, crc, len(body), len(data))
        cextra = struct.pack("<HHQQQ", 1, 24, len(data), len(body), offset)
        central = struct.pack("<LHHHHHHLLLHHHHHLL", 0x02014B50, 0x032D, 45, flags, method, 0, 0x5621,
                              crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name), len(cextra), 0, 0, 0,
                              0o100644 << 16, 0xFFFFFFFF)
        return local, central + name + cextra

    def build(files, prefix=b"", adjusted=True, count=None, locator_at=None, record=True):
        out = bytearray(prefix)
        base = 0 if adjusted else len(prefix)
        cd = b""
        for name, data, deflate, descriptor in files:
            local, central = entry(name, data, len(out) - base, deflate, descriptor)
            out += local
            cd += central
        cd_off = len(out) - base
        out += cd
        n = len(files) if count is None else count
        rec_at = len(out) - base
        if record:
            out += struct.pack("<LQHHLLQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(cd), cd_off)
        loc_at = len(out) - base
        target = rec_at if locator_at is None else (loc_at if locator_at == "self" else locator_at)
        out += struct.pack("<LLQL", 0x07064B50, 0, target, 1)
        out += struct.pack("<LHHHHLLH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
        return bytes(out)

    text = b"".join(b"zip64 row %d\n" % (i * 37 % 101) for i in range(400))
    files = [(b"a.txt", b"alpha", False, False), (b"d/t.txt", text, True, False),
             (b"d/s.txt", text[:999], True, True)]
    seeds = {
        "zip64-records.zip": build(files),
        "zip64-descriptors.zip": build([(n, d, z, True) for n, d, z, _ in files]),
        "zip64-sfx-unadjusted.zip": build(files, b"MZ" + b"\0" * 4094, adjusted=False),
        "zip64-locator-self.zip": build(files, locator_at="self", record=False),
        "zip64-locator-past-end.zip": build(files, locator_at=1 << 40),
        "zip64-count-lies.zip": build(files, count=1 << 40),
    }
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("forced.txt", "w", force_zip64=True) as f:
            f.write(text)
        z.writestr("plain.txt", b"plain")
    seeds["zip64-python-forced.zip"] = buf.getvalue()
    for name, data in seeds.items():
        with open(os.path.join(TOP, "engine_fuzz", name), "wb") as f:
            f.write(data)


engine_zip64_seeds()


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
