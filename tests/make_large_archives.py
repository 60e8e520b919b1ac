#!/usr/bin/python3
"""Makes zip archives past 4 GiB from generated data, streaming: nothing is held in memory.

    make_large_archives.py KIND DIR [--gib N]   writes DIR/KIND.zip and DIR/KIND.manifest
    make_large_archives.py --list              the kinds

The manifest has one line an entry, in the archive's order: name, size and CRC-32 (decimal),
tab-separated, as computed from the generated data; the archive's own directory is checked
against it with Python's zipfile before the script ends. Stored data is mostly zeros with a
marked block every 256 MiB (so that a read at a wrong place shows): the zeros are skipped
rather than written, leaving holes, so those archives take little disk. Deflated data is a
short repeated text, which deflates fast at level 1. Exit status 0 when the archive is there.
"""
import argparse
import os
import subprocess
import sys
import zipfile
import zlib

MIB = 1 << 20
GIB = 1 << 30
CHUNK = MIB
ZEROS = bytes(CHUNK)
MARK_EVERY = 256  # chunks


def marked_chunk(index):
    """Chunk index of a stored entry: zeros, except every MARK_EVERY-th chunk and the last."""
    return (b"block %012d " % index) * (CHUNK // 19) + b"\n" * (CHUNK % 19)


def stored_chunks(size, first=0):
    """The chunks of a stored entry of size bytes (the last one may be shorter); the marks
    count from first, so that entries of one archive differ."""
    count = (size + CHUNK - 1) // CHUNK
    for i in range(count):
        n = min(CHUNK, size - i * CHUNK)
        if i % MARK_EVERY == 0 or i == count - 1:
            yield marked_chunk(first + i)[:n]
        else:
            yield ZEROS[:n]


TEXT = (b"".join(b"row %03d of a repetitive text that deflates well\n" % (i % 97)
                 for i in range(CHUNK // 48 + 1)))[:CHUNK]


def text_chunks(size):
    for i in range(0, size, CHUNK):
        yield TEXT[:min(CHUNK, size - i)]


class SparseFile:
    """A file that zipfile writes through: chunks of zeros become holes (a seek over them)."""

    def __init__(self, path):
        self.f = open(path, "wb")

    def write(self, data):
        if len(data) >= 4096 and data == ZEROS[:len(data)]:
            self.f.seek(len(data), os.SEEK_CUR)
            return len(data)
        return self.f.write(data)

    def seek(self, *args):
        return self.f.seek(*args)

    def tell(self):
        return self.f.tell()

    def flush(self):
        self.f.flush()

    def seekable(self):
        return True

    def close(self):
        self.f.truncate(self.f.tell())  # a hole at the very end still counts
        self.f.close()


class Manifest:
    def __init__(self):
        self.rows = []

    def add(self, name, chunks, sink=None):
        """Records the entry made of chunks, writing each to sink; returns (size, crc)."""
        size, crc = 0, 0
        for c in chunks:
            crc = zlib.crc32(c, crc)
            size += len(c)
            if sink:
                sink(c)
        self.rows.append((name, size, crc))
        return size, crc


def python_entries(path, manifest, entries, compression):
    """Python's zipfile, each entry through ZipFile.open with force_zip64."""
    sparse = SparseFile(path)
    with zipfile.ZipFile(sparse, "w", compression, compresslevel=1) as z:
        for name, chunks in entries:
            with z.open(name, "w", force_zip64=True) as f:
                manifest.add(name, chunks, f.write)
    sparse.close()


TAIL = b"the entry after the large ones: its local header lies past 4 GiB\n"


def make_python_stored(path, manifest, gib):
    """One stored entry past 4 GiB and a small one after it."""
    python_entries(path, manifest, [("big.bin", stored_chunks(int(gib * GIB))), ("tail.txt", [TAIL])],
                   zipfile.ZIP_STORED)


def make_python_deflated(path, manifest, gib):
    """One deflated entry past 4 GiB (level 1) and a small one after it."""
    python_entries(path, manifest, [("big.txt", text_chunks(int(gib * GIB))), ("tail.txt", [TAIL])],
                   zipfile.ZIP_DEFLATED)


def make_zip_two_stored(path, manifest, gib):
    """zip -0 of two sparse files of 2.3 GB each and a small one: the directory and the last
    local header lie past 4 GiB, the sizes fit in 32 bits. zip writes every byte, holes too."""
    work = path + ".src"
    os.makedirs(work, exist_ok=True)
    names = ["one.bin", "two.bin", "tail.txt"]
    try:
        each = int(gib * GIB) // 2
        for k, name in enumerate(names[:2]):
            sparse_source(os.path.join(work, name), manifest, name, each, k * 1000000)
        with open(os.path.join(work, "tail.txt"), "wb") as f:
            manifest.add("tail.txt", [TAIL], f.write)
        subprocess.run(["zip", "-q", "-0", os.path.abspath(path)] + names, cwd=work, check=True)
    finally:
        for name in names:
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        os.rmdir(work)


def sparse_source(path, manifest, name, size, first=0):
    """A file of stored_chunks, its zeros left as holes, recorded in the manifest."""
    with open(path, "wb") as f:
        manifest.add(name, stored_chunks(size, first),
                     lambda c: f.seek(len(c), os.SEEK_CUR) if c == ZEROS[:len(c)] else f.write(c))
        f.truncate(f.tell())


def tool_with_sources(path, manifest, gib, command):
    """command (a list; {zip} stands for the archive) run on big.bin (sparse, gib GiB) and
    tail.txt in a folder of their own, removed afterwards."""
    work = path + ".src"
    os.makedirs(work, exist_ok=True)
    try:
        sparse_source(os.path.join(work, "big.bin"), manifest, "big.bin", int(gib * GIB))
        with open(os.path.join(work, "tail.txt"), "wb") as f:
            manifest.add("tail.txt", [TAIL], f.write)
        args = [os.path.abspath(path) if a == "{zip}" else a for a in command]
        subprocess.run(args, cwd=work, check=True)
    finally:
        for name in ("big.bin", "tail.txt"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        os.rmdir(work)


def make_zip_fz(path, manifest, gib):
    """zip -fz (zip64 records forced), deflated at level 1: an entry past 4 GiB."""
    tool_with_sources(path, manifest, gib, ["zip", "-q", "-1", "-fz", "{zip}", "big.bin", "tail.txt"])


def make_bsdtar_zip64(path, manifest, gib):
    """bsdtar's zip64 option, deflated at level 1: an entry past 4 GiB with data descriptors."""
    tool_with_sources(path, manifest, gib, ["bsdtar", "--format", "zip", "--options",
                                            "zip:zip64,zip:compression-level=1", "-cf", "{zip}",
                                            "big.bin", "tail.txt"])


def make_zip_stdin_pipe(path, manifest, gib):
    """Generated data through a pipe into "zip - -", its archive through a pipe too: one entry
    "-" past 4 GiB, its sizes in a zip64 data descriptor."""
    with open(path, "wb") as out:
        zipper = subprocess.Popen(["zip", "-q", "-1", "-", "-"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        copier = subprocess.Popen(["cat"], stdin=zipper.stdout, stdout=out)
        zipper.stdout.close()
        manifest.add("-", stored_chunks(int(gib * GIB)), zipper.stdin.write)
        zipper.stdin.close()
        if zipper.wait() != 0 or copier.wait() != 0:
            sys.exit("zip - - failed")


KINDS = {
    "python_stored": (make_python_stored, 4.5),
    "python_deflated": (make_python_deflated, 5.0),
    "zip_two_stored": (make_zip_two_stored, 4.6),
    "zip_fz": (make_zip_fz, 4.1),
    "bsdtar_zip64": (make_bsdtar_zip64, 4.1),
    "zip_stdin_pipe": (make_zip_stdin_pipe, 4.1),
}


def check(path, manifest):
    with zipfile.ZipFile(path) as z:
        got = [(i.filename, i.file_size, i.CRC) for i in z.infolist()]
    if got != manifest.rows:
        sys.exit("%s: its directory says %s, the data was %s" % (path, got, manifest.rows))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kind", nargs="?")
    ap.add_argument("dir", nargs="?")
    ap.add_argument("--gib", type=float, help="size of the large data in GiB")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    if a.list:
        print("\n".join(KINDS))
        return
    if a.kind not in KINDS or not a.dir:
        ap.error("KIND (one of %s) and DIR are needed" % ", ".join(KINDS))
    make, gib = KINDS[a.kind]
    os.makedirs(a.dir, exist_ok=True)
    path = os.path.join(a.dir, a.kind + ".zip")
    manifest = Manifest()
    try:
        make(path, manifest, a.gib or gib)
        check(path, manifest)
    except BaseException:
        if os.path.exists(path):
            os.remove(path)
        raise
    with open(os.path.join(a.dir, a.kind + ".manifest"), "w") as f:
        for row in manifest.rows:
            f.write("%s\t%d\t%d\n" % row)


if __name__ == "__main__":
    main()
