#!/usr/bin/env python3
"""quorvane.exe under the emulator, on the fixtures the build machine made: a table of command
lines, each with the exit status it must give and a check of what it wrote. The commands run in a
fresh work folder and are given relative paths with "\\" as Windows users write them.

Usage: tool_test.py QUORVANE.EXE FIXTURES WORK  (the emulator in $QV_EMULATOR, ";" between words)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

exe, fixtures, work = (os.path.abspath(a) for a in sys.argv[1:4])
emulator = [w for w in os.environ.get("QV_EMULATOR", "").split(";") if w]
failures = []


def host(path):
    """A path given to the Windows program, as this machine spells it."""
    return path.replace("\\", "/")


def read(path):
    with open(host(path), "rb") as f:
        return f.read()


def same_tree(original, extracted):
    """Every file of `original` in `extracted` with the same bytes, and nothing else there."""
    want, got = {}, {}
    for top, into in ((original, want), (extracted, got)):
        for root, _, files in os.walk(top):
            for name in files:
                into[os.path.relpath(os.path.join(root, name), top)] = read(os.path.join(root, name))
    if not want:
        return "no originals"
    if sorted(want) != sorted(got):
        return "files %s, expected %s" % (sorted(got), sorted(want))
    differing = [n for n in want if want[n] != got[n]]
    return "bytes differ: %s" % differing if differing else None


def lines(out):
    return out.decode("latin-1").replace("\r\n", "\n").splitlines()


def bmp(path):
    """(width, height, bits, palette, rows of pixels as tuples of RGB) of an uncompressed BMP."""
    d = read(path)
    assert d[:2] == b"BM", "not a BMP"
    offset = struct.unpack_from("<I", d, 10)[0]
    size, w, h, _, bits, compression, _, _, _, used = struct.unpack_from("<IiiHHIIiiI", d, 14)
    assert compression == 0, "compressed"
    palette = []
    if bits == 8:
        count = used or 256
        palette = [tuple(d[14 + size + 4 * i + k] for k in (2, 1, 0)) for i in range(count)]
    stride = (w * bits // 8 + 3) // 4 * 4
    pixels = []
    for y in range(abs(h)):
        row = d[offset + y * stride:]
        if bits == 8:
            pixels.append([palette[row[x]] if row[x] < len(palette) else (0, 0, 0) for x in range(w)])
        else:
            pixels.append([(row[3 * x + 2], row[3 * x + 1], row[3 * x]) for x in range(w)])
    return w, h, bits, palette, pixels


def check_color8(_out, _err):
    w, h, bits, palette, pixels = bmp("photo.bmp")
    ow, oh, obits, _, original = bmp(os.path.join(fixtures, "photo.bmp"))
    if (w, h, bits) != (ow, oh, 8) or not 0 < len(palette) <= 256:
        return "gave %dx%d at %d bits, %d colours (from %dx%d at %d bits)" % (w, h, bits, len(palette), ow, oh, obits)
    # Dithered: each pixel may be off, the image as a whole is close.
    error = sum(abs(a - b) for r, s in zip(pixels, original) for p, q in zip(r, s) for a, b in zip(p, q))
    mean = error / (w * h * 3)
    return None if mean < 16 else "mean error %.1f per channel" % mean


def check_joined(_out, _err):
    with zipfile.ZipFile("joined.zip") as z:
        bad = z.testzip()
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
    return "entry %s damaged" % bad if bad else None if names == ["docs/notes.txt", "random.bin"] else "entries %s" % names


def expect_lines(wanted):
    return lambda out, _err: None if lines(out) == wanted else "printed %s" % lines(out)


def expect_bytes(original):
    return lambda out, _err: None if out == read(original) else "wrote %d bytes, not the %d of %s" % (
        len(out), len(read(original)), original)


def expect_error(start, *words):
    """The first line of standard error."""
    def check(out, err):
        text = lines(err)
        return None if text and text[0].startswith(start) and all(w in text[0] for w in words) else "said %s" % text
    return check


def expect_tree(original, extracted):
    return lambda _out, _err: same_tree(os.path.join(fixtures, original), host(extracted))


src = os.path.join(fixtures, "src")
CASES = [
    # (name, arguments, exit status, check of standard output and error)
    ("list", ["list", "plain.zip"], 0, expect_lines(["bzip2.txt", "deflated.txt", "ppmd.txt", "sub/stored.bin"])),
    ("list of a split set", ["list", r"split\set.zip"], 0, expect_lines(["random.bin", "docs/", "docs/notes.txt"])),
    ("unzip of a split set", ["unzip", "-q", r"split\set.zip", "-d", r"out\split"], 0, expect_tree("split_src", r"out\split")),
    # Not expanded against the folder's own decoy.txt.
    ("pattern as typed", ["unzip", "-q", "plain.zip", "d*.txt", "-d", r"out\pattern"], 0,
     lambda o, e: None if read(r"out\pattern\deflated.txt") == read(os.path.join(src, "deflated.txt")) and
     os.listdir("out/pattern") == ["deflated.txt"] else "extracted %s" % os.listdir("out/pattern")),
    ("unzip to standard output", ["unzip", "-p", "plain.zip", "sub/stored.bin"], 0,
     expect_bytes(os.path.join(src, "sub", "stored.bin"))),
    # No console: nobody is asked, the entry is skipped; the password file opens it.
    ("no password without a console", ["unzip", "zipcrypto.zip", "-d", r"out\nopw"], 1,
     lambda o, e: None if b"no password" in e.lower() and not os.path.exists("out/nopw/zipcrypto.txt") else "said %s" % lines(e)),
    ("password file", ["unzip", "-q", "zipcrypto.zip", "-d", r"out\pw", "--password-file", "pw.txt"], 0,
     lambda o, e: None if read(r"out\pw\zipcrypto.txt") == read(os.path.join(src, "zipcrypto.txt")) else "wrong data"),
    ("color8", ["color8", "photo.bmp"], 0, check_color8),
    ("join", ["join", r"split\set.zip", "joined.zip"], 0, check_joined),
    ("list of a missing archive", ["list", "missing.zip"], 1,
     expect_error("quorvane: missing.zip: could not be opened: ")),
    ("unzip of a missing archive", ["unzip", "missing.zip", "-d", r"out\missing"], 1,
     expect_error("quorvane unzip: 'missing.zip': could not be opened: ")),
    ("unknown option", ["list", "plain.zip", "--lung"], 2, expect_error("quorvane list: unknown option '--lung'")),
]

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
for name in ("plain.zip", "zipcrypto.zip", "photo.bmp"):
    shutil.copy(os.path.join(fixtures, name), work)
shutil.copytree(os.path.join(fixtures, "split"), os.path.join(work, "split"))
with open(os.path.join(work, "pw.txt"), "w") as f:
    f.write("secret\n")
with open(os.path.join(work, "decoy.txt"), "w") as f:
    f.write("not in the archive\n")
os.chdir(work)

for name, args, status, check in CASES:
    # Into files, not pipes: the emulator's server, started by a run, would hold a pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status_got = subprocess.run(emulator + [exe] + args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=120).returncode
        out.seek(0)
        err.seek(0)
        run = subprocess.CompletedProcess(args, status_got, out.read(), err.read())
    problem = None if run.returncode == status else "exit status %d, expected %d" % (run.returncode, status)
    if problem is None:
        try:
            problem = check(run.stdout, run.stderr)
        except (OSError, AssertionError, zipfile.BadZipFile) as e:
            problem = "%s: %s" % (type(e).__name__, e)
    if problem:
        failures.append(name)
        print("FAIL %s: %s\n  %s\n  stderr: %s" % (name, " ".join(args), problem, lines(run.stderr)))
    else:
        print("ok   %s" % name)

print("%d of %d cases failed" % (len(failures), len(CASES)) if failures else "all %d cases passed" % len(CASES))
sys.exit(1 if failures else 0)
