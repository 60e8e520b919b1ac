"""An archive past 4 GiB and a zip64 split set from the real zip, through the command line: a
stored entry of 4.4 GB (its sizes kept in the zip64 extra), one of 50 MB (sparse files with a
few marked bytes) and a small one whose local header lies past 4 GiB. quorvane list (names, long listing and JSON) shows the real sizes and offsets, as
Python's zipfile reads them; quorvane unzip extracts each entry, checked by size and CRC-32 a
chunk at a time. The split set (zip -s 1g) is listed. Everything is made in WORKDIR and removed
as it goes. Usage: zip64_large_test.py QUORVANE WORKDIR"""
import json
import os
import shutil
import subprocess
import sys
import zipfile
import zlib

BIG = 4400 * 1000 ** 2  # past 4 GiB
MID = 50 * 1000 ** 2


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=1200, **kw)


def sparse(path, size, marks):
    with open(path, "wb") as f:
        f.truncate(size)
        for at, text in marks:
            f.seek(at)
            f.write(text)


def crc_and_size(path):
    crc, n = 0, 0
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 22)
            if not chunk:
                return crc, n
            crc = zlib.crc32(chunk, crc)
            n += len(chunk)


# The long listing's sizes of the three entries (in units of 1024): a size cut to 32 bits would
# show 100M for the big one.
SHOWN = {"a.bin": "4.1G", "b.bin": "48M", "tail.txt": "44"}


def listing(q, archive):
    r = run([q, "list", "--json", archive])
    assert r.returncode == 0, r.stderr
    doc = json.loads(r.stdout)
    assert doc["ok"] and doc["messages"] == [], doc
    names = run([q, "list", archive])
    assert names.returncode == 0, names.stderr
    long = run([q, "list", "-l", archive])
    assert long.returncode == 0, long.stderr
    rows = [line.split() for line in long.stdout.splitlines()[1:-1]]
    return doc, names.stdout.splitlines(), rows


def check_listing(doc, names, rows, sources):
    assert [e["entry_name"] for e in doc["entries"]] == list(sources), doc["entries"]
    assert names == list(sources), names
    assert len(rows) == len(sources), rows
    for e, row in zip(doc["entries"], rows):
        size = sources[e["entry_name"]][1]
        assert e["unpacked_size64"] == size and e["packed_size64"] == size, e
        shown = SHOWN[e["entry_name"]]
        assert row[-1] == e["entry_name"] and row[0] == shown and row[1] == shown, row
        assert e["crc32"] == sources[e["entry_name"]][0], e


def main():
    q, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        src = os.path.join(work, "src")
        os.makedirs(src)
        sparse(os.path.join(src, "a.bin"), BIG, [(0, b"first"), (BIG // 2, b"middle of a"), (BIG - 5, b"end a")])
        sparse(os.path.join(src, "b.bin"), MID, [(7, b"second"), (MID - 100, b"near the end of b")])
        with open(os.path.join(src, "tail.txt"), "wb") as f:
            f.write(b"the last entry, its local header past 4 GiB\n")
        sources = {n: crc_and_size(os.path.join(src, n)) for n in ("a.bin", "b.bin", "tail.txt")}

        # One file past 4 GiB.
        big = os.path.join(work, "big.zip")
        subprocess.run(["zip", "-q", "-0", big, "a.bin", "b.bin", "tail.txt"], cwd=src, check=True)
        assert os.path.getsize(big) > 4 << 30
        with zipfile.ZipFile(big) as z:
            peer = {i.filename: (i.CRC, i.file_size, i.header_offset) for i in z.infolist()}
        doc, names, rows = listing(q, big)
        check_listing(doc, names, rows, sources)
        for e in doc["entries"]:
            assert e["local_header_offset64"] == peer[e["entry_name"]][2], (e, peer)
        assert doc["entries"][0]["unpacked_size"] == 0xFFFFFFFF, doc["entries"][0]
        tail = doc["entries"][2]
        assert tail["local_header_offset64"] > 4 << 30 and tail["local_header_offset"] == 0xFFFFFFFF, tail
        assert doc["archive_data_start"] == 0, doc
        # Each entry extracted alone and removed, so that at most one sits beside the archive
        # (9 GB at the peak).
        for name in ("tail.txt", "b.bin", "a.bin"):
            out = os.path.join(work, "out")
            os.makedirs(out)
            r = run([q, "unzip", big, out, name], stdin=subprocess.DEVNULL)
            assert r.returncode == 0, r.stderr
            assert os.listdir(out) == [name], os.listdir(out)
            assert crc_and_size(os.path.join(out, name)) == sources[name], name
            shutil.rmtree(out)
        os.remove(big)

        # A zip64 split set of five parts.
        subprocess.run(["zip", "-q", "-0", "-s", "1g", os.path.join(work, "set.zip"), "a.bin", "b.bin", "tail.txt"],
                       cwd=src, check=True)
        doc, names, rows = listing(q, os.path.join(work, "set.zip"))
        check_listing(doc, names, rows, sources)
        assert doc["last_disk_number"] == 4, doc
        print("ok")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
