#!/usr/bin/env python3
"""color8 on many files at once: each file ends exactly as a run on it alone leaves it, a file
that fails is named and left as it was while the others go on, and the count of threads changes
no byte."""
import os
import signal
import struct
import subprocess
import sys
import time

import batch_checks
from batch_checks import check, finish, read

BIN, SAMPLES, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
GOOD = ["landscape-24bit.bmp", "landscape-565.bmp", "landscape-v5-32bit.bmp"]


def run(*args):
    return subprocess.run([BIN, "color8", *args], capture_output=True, text=True, timeout=120)


def fresh(name):
    """A clean folder with copies of the good samples."""
    return batch_checks.fresh(WORK, name, GOOD, SAMPLES)


# What one run per file gives.
alone = fresh("alone")
for good in GOOD:
    r = run(os.path.join(alone, good))
    check(r.returncode == 0 and r.stderr == "", f"single {good}: {r.returncode} {r.stderr!r}")
expected = {good: read(os.path.join(alone, good)) for good in GOOD}

# One run on all three, with the default threads and with -j 1, -j 4 and more threads than files.
for jobs in ([], ["-j", "1"], ["-j4"], ["--jobs", "16"]):
    folder = fresh("batch")
    r = run(*jobs, *(os.path.join(folder, g) for g in GOOD))
    check(r.returncode == 0 and r.stdout == "" and r.stderr == "", f"batch {jobs}: {r.returncode} {r.stderr!r}")
    for good in GOOD:
        check(read(os.path.join(folder, good)) == expected[good], f"batch {jobs}: {good} differs from a single run")
    check(sorted(os.listdir(folder)) == sorted(GOOD), f"batch {jobs}: left {sorted(os.listdir(folder))}")

# A batch with a missing file, a directory and a damaged bitmap among the good ones.
for jobs in (["-j", "1"], ["-j", "4"]):
    folder = fresh("mixed")
    damaged = read(os.path.join(SAMPLES, "landscape-24bit.bmp"))[:200]
    with open(os.path.join(folder, "damaged.bmp"), "wb") as f:
        f.write(damaged)
    os.makedirs(os.path.join(folder, "folder.bmp"))
    names = ["missing.bmp", GOOD[0], "folder.bmp", GOOD[1], "damaged.bmp", GOOD[2]]
    r = run(*jobs, *(os.path.join(folder, n) for n in names))
    check(r.returncode == 1, f"mixed {jobs}: status {r.returncode}")
    lines = r.stderr.splitlines()
    bad = ["missing.bmp", "folder.bmp", "damaged.bmp"]
    check(len(lines) == len(bad), f"mixed {jobs}: {lines}")
    # One line per bad file, in the order given, each naming its file.
    for line, name in zip(lines, bad):
        check(line.startswith("quorvane: ") and os.path.join(folder, name) in line, f"mixed {jobs}: {line!r} for {name}")
    for good in GOOD:
        check(read(os.path.join(folder, good)) == expected[good], f"mixed {jobs}: {good} not converted as alone")
    check(read(os.path.join(folder, "damaged.bmp")) == damaged, f"mixed {jobs}: the damaged file changed")
    check(not os.path.exists(os.path.join(folder, "missing.bmp")), f"mixed {jobs}: the missing file was made")
    check(os.listdir(os.path.join(folder, "folder.bmp")) == [], f"mixed {jobs}: the folder changed")
    check(sorted(os.listdir(folder)) == sorted(GOOD + ["damaged.bmp", "folder.bmp"]),
          f"mixed {jobs}: left {sorted(os.listdir(folder))}")

# The same file twice (spelt alike, spelt otherwise, through a link, a hard link): refused as a
# usage error before any file is touched.
folder = fresh("same")
a = os.path.join(folder, GOOD[0])
b = os.path.join(folder, GOOD[1])
os.symlink(GOOD[0], os.path.join(folder, "link.bmp"))
os.link(a, os.path.join(folder, "hard.bmp"))
before = read(a), read(b)
for other in (a, os.path.join(folder, ".", GOOD[0]), os.path.join(folder, "link.bmp"), os.path.join(folder, "hard.bmp")):
    r = run(b, a, other)
    check(r.returncode == 2, f"same file {other}: status {r.returncode}")
    check(f"'{a}' and '{other}' are the same file" in r.stderr, f"same file {other}: {r.stderr!r}")
    check((read(a), read(b)) == before, f"same file {other}: a file changed")

# Bad -j values are usage errors; nothing is touched.
for value in ("0", "-1", "1025", "x", "", "2.5"):
    r = run("-j", value, a, b)
    check(r.returncode == 2 and "-j" in r.stderr, f"-j {value!r}: {r.returncode} {r.stderr!r}")
    check((read(a), read(b)) == before, f"-j {value!r}: a file changed")

# No progress line when standard error is no terminal, also with -q; -q keeps the failures.
r = run("-q", a, os.path.join(folder, "missing.bmp"))
check(r.returncode == 1 and r.stderr.count("\n") == 1 and "missing.bmp" in r.stderr, f"-q: {r.stderr!r}")

# SIGTERM in the middle: the files begun are finished, no other is touched, nothing temporary
# is left, and the status tells the signal.
folder = fresh("stopped")
width, height = 2000, 1500
pixels = os.urandom(width * 3 * height)
header = (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
          struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0))
names = [f"big{i:02}.bmp" for i in range(16)]
for n in names:
    with open(os.path.join(folder, n), "wb") as f:
        f.write(header + pixels)
original = header + pixels
p = subprocess.Popen([BIN, "color8", "-j", "1", *names], cwd=folder, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, text=True)
deadline = time.monotonic() + 60
while time.monotonic() < deadline and all(os.path.getsize(os.path.join(folder, n)) == len(original) for n in names):
    time.sleep(0.002)
p.send_signal(signal.SIGTERM)
_, err = p.communicate(timeout=120)
converted = [n for n in names if os.path.getsize(os.path.join(folder, n)) != len(original)]
check(p.returncode == 128 + signal.SIGTERM, f"stopped: status {p.returncode}, {err!r}")
check(f"stopped by SIGTERM after {len(converted)} of {len(names)} files" in err, f"stopped: {err!r}")
check(0 < len(converted) < len(names) and converted == names[:len(converted)], f"stopped: converted {converted}")
check(all(read(os.path.join(folder, n)) == original for n in names[len(converted):]), "stopped: a file not begun changed")
check(sorted(os.listdir(folder)) == sorted(names + GOOD), f"stopped: left {sorted(os.listdir(folder))}")

finish()
