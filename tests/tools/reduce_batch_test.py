#!/usr/bin/env python3
"""reduce --out-dir DIR on many bitmaps: each output is byte for byte what `reduce IN OUT` with
the same options writes, at any count of threads; an input that fails is named while the others
go on; what would write one output twice or replace an input is refused before anything is
touched; and the one-file form stays as it was."""
import os
import shutil
import subprocess
import sys

import batch_checks
from batch_checks import check, finish, read

BIN, SAMPLES, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
GOOD = ["landscape-24bit.bmp", "landscape-565.bmp", "landscape-v5-32bit.bmp", "landscape-rle8.bmp"]


def run(*args, cwd=None, prefix=()):
    return subprocess.run([*prefix, BIN, "reduce", *args], capture_output=True, text=True, timeout=120, cwd=cwd)


def fresh(name, files=GOOD):
    """A clean folder with copies of the samples."""
    return batch_checks.fresh(WORK, name, files, SAMPLES)


def listing(folder):
    """The names in folder, sorted; None when it is no folder."""
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def tree(folder):
    """Every file under folder with its bytes, to tell that nothing changed."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(root, d), folder) + "/"] = None
        for f in files:
            path = os.path.join(root, f)
            found[os.path.relpath(path, folder)] = os.readlink(path) if os.path.islink(path) else read(path)
    return found


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
palette = os.path.join(WORK, "palette.txt")
with open(palette, "w") as f:
    f.write("# three colours\n0 0 0\n255 255 255\n200 120 40\n")

# Option sets through different parts of the reduction: each batch output must equal a single run.
OPTIONS = [
    ["--palette", "octree", "--dither", "floyd-steinberg"],
    ["--palette", "octree", "--dither", "stucki", "--colors", "12"],
    ["--palette", "octree-system20", "--dither", "sierra", "--bits", "5"],
    ["--palette", "cube216", "--dither", "nearest"],
    ["--palette", "custom", "--dither", "jarvis", "--palette-file", palette],
    ["--palette", "none", "--dither", "nearest"],
]
inputs = fresh("inputs")
pristine = tree(inputs)
for options in OPTIONS:
    single = os.path.join(WORK, "single")
    shutil.rmtree(single, ignore_errors=True)
    os.makedirs(single)
    expected, verbose = {}, []
    for good in GOOD:
        r = run("-v", os.path.join(inputs, good), os.path.join(single, good), *options)
        check(r.returncode == 0 and r.stderr == "", f"single {good} {options}: {r.returncode} {r.stderr!r}")
        expected[good] = read(os.path.join(single, good))
        verbose.append(r.stdout.replace(single + "/", "OUT/"))
    for jobs in (["-j", "1"], ["-j4"], ["--jobs", "16"]):
        out = os.path.join(WORK, "batch-out")
        shutil.rmtree(out, ignore_errors=True)
        r = run("--out-dir", out, *jobs, *(os.path.join(inputs, g) for g in GOOD), *options)
        what = f"batch {jobs} {options}"
        check(r.returncode == 0 and r.stdout == "" and r.stderr == "", f"{what}: {r.returncode} {r.stderr!r}")
        check(listing(out) == sorted(GOOD), f"{what}: DIR holds {listing(out)}")
        for good in GOOD:
            path = os.path.join(out, good)
            check(os.path.isfile(path) and read(path) == expected[good], f"{what}: {good} differs from a single run")
        # -v: the single runs' lines, in the inputs' order.
        r = run("-v", "--out-dir", out, *jobs, *(os.path.join(inputs, g) for g in GOOD), *options)
        check(r.returncode == 0 and r.stdout.replace(out + "/", "OUT/") == "".join(verbose),
              f"{what} -v: {r.stdout!r}")
    check(tree(inputs) == pristine, f"{options}: an input changed")

# DIR and the folders on the way to it are made; an existing output is replaced by a new file
# (a second link to the old one keeps it), a file at DIR is a failure before anything is read.
out = os.path.join(WORK, "made", "deeper", "out")
shutil.rmtree(os.path.join(WORK, "made"), ignore_errors=True)
r = run("--out-dir", out, os.path.join(inputs, GOOD[0]), *OPTIONS[0])
check(r.returncode == 0 and listing(out) == [GOOD[0]], f"made DIR: {r.returncode} {r.stderr!r}")
first = read(os.path.join(out, GOOD[0])) if listing(out) == [GOOD[0]] else b"none"
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, GOOD[0]), "wb") as f:
    f.write(b"old")
os.link(os.path.join(out, GOOD[0]), os.path.join(WORK, "made", "old-link"))
r = run("--out-dir", out + "/", os.path.join(inputs, GOOD[0]), *OPTIONS[0])
check(r.returncode == 0 and read(os.path.join(out, GOOD[0])) == first, f"replaced output: {r.returncode} {r.stderr!r}")
check(read(os.path.join(WORK, "made", "old-link")) == b"old", "replaced output: written into the old file")
check(listing(out) == [GOOD[0]], f"replaced output: left {listing(out)}")
r = run("--out-dir", os.path.join(WORK, "made", "old-link"), os.path.join(inputs, GOOD[0]), *OPTIONS[0])
check(r.returncode == 1 and "old-link" in r.stderr and read(os.path.join(WORK, "made", "old-link")) == b"old",
      f"DIR a file: {r.returncode} {r.stderr!r}")

# A batch with a missing file, a folder, a damaged bitmap among the good ones: each bad one
# named, in the order given, the good ones converted as alone, nothing else written.
mixed = fresh("mixed", GOOD[:3])
damaged = read(os.path.join(SAMPLES, "landscape-24bit.bmp"))[:200]
with open(os.path.join(mixed, "damaged.bmp"), "wb") as f:
    f.write(damaged)
os.makedirs(os.path.join(mixed, "folder.bmp"))
names = ["missing.bmp", GOOD[0], "folder.bmp", GOOD[1], "damaged.bmp", ".", GOOD[2]]
bad = ["missing.bmp", "folder.bmp", "damaged.bmp", "."]
before = tree(mixed)
singles = {}
for good in GOOD[:3]:
    target = os.path.join(WORK, "alone-" + good)
    run(os.path.join(mixed, good), target, *OPTIONS[1])
    singles[good] = read(target)
for jobs in (["-j", "1"], ["-j", "4"]):
    out = os.path.join(WORK, "mixed-out")
    shutil.rmtree(out, ignore_errors=True)
    r = run("--out-dir", out, *jobs, *(os.path.join(mixed, n) for n in names), *OPTIONS[1])
    check(r.returncode == 1, f"mixed {jobs}: status {r.returncode}")
    lines = r.stderr.splitlines()
    check(len(lines) == len(bad), f"mixed {jobs}: {lines}")
    for line, name in zip(lines, bad):
        check(line.startswith("quorvane: ") and os.path.join(mixed, name) in line, f"mixed {jobs}: {line!r} for {name}")
    check(listing(out) == sorted(GOOD[:3]), f"mixed {jobs}: DIR holds {listing(out)}")
    for good in GOOD[:3]:
        path = os.path.join(out, good)
        check(os.path.isfile(path) and read(path) == singles[good], f"mixed {jobs}: {good} not reduced as alone")
    check(tree(mixed) == before, f"mixed {jobs}: an input changed")

# A custom palette with no entries: every result is empty, each input named, nothing written,
# status 3 as for one file; with an input that failed as well, status 1.
out = os.path.join(WORK, "empty-out")
shutil.rmtree(out, ignore_errors=True)
custom = ["--palette", "custom", "--dither", "nearest"]
r = run("--out-dir", out, *(os.path.join(inputs, g) for g in GOOD[:2]), *custom)
check(r.returncode == 3 and listing(out) == [], f"empty: {r.returncode} {listing(out)}")
lines = r.stderr.splitlines()
check(len(lines) == 2 and all(os.path.join(inputs, g) in l and "empty" in l for l, g in zip(lines, GOOD)),
      f"empty: {lines}")
r = run("--out-dir", out, os.path.join(inputs, GOOD[0]), os.path.join(inputs, "missing.bmp"), *custom)
check(r.returncode == 1 and len(r.stderr.splitlines()) == 2 and listing(out) == [], f"empty and missing: {r.returncode}")

# A palette file that cannot be read is one failure before anything is made.
out = os.path.join(WORK, "no-palette-out")
r = run("--out-dir", out, os.path.join(inputs, GOOD[0]), "--palette", "custom", "--dither", "nearest",
        "--palette-file", os.path.join(WORK, "missing.txt"))
check(r.returncode == 1 and r.stderr.count("\n") == 1 and "missing.txt" in r.stderr and not os.path.exists(out),
      f"unreadable palette: {r.returncode} {r.stderr!r}")

# A read-only output folder: each input fails naming its output, nothing is written (run as an
# unprivileged user when the test runs as root, who may write anywhere).
prefix = []
if os.getuid() == 0:
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if shutil.which("setpriv") else None
if prefix is not None:
    ro = os.path.join(WORK, "ro")
    os.makedirs(ro, exist_ok=True)
    for d in (WORK, inputs):
        os.chmod(d, 0o755)
    os.chmod(ro, 0o555)
    r = run("--out-dir", ro, *(os.path.join(inputs, g) for g in GOOD[:2]), *OPTIONS[0], prefix=prefix)
    lines = r.stderr.splitlines()
    check(r.returncode == 1 and len(lines) == 2 and all(os.path.join(ro, g) in l for l, g in zip(lines, GOOD)),
          f"read-only DIR: {r.returncode} {lines}")
    check(os.listdir(ro) == [], f"read-only DIR: left {os.listdir(ro)}")
else:
    print("no setpriv: the read-only folder is not checked")

# Refused as usage errors before anything is touched, each naming both files: the same input
# twice (spelt again, through a link, a hard link), two inputs of one file name, an output that
# is an input (DIR is the inputs' folder, DIR/name a link or a hard link to an input).
same = fresh("same", GOOD[:2])
a, b = (os.path.join(same, g) for g in GOOD[:2])
os.symlink(GOOD[0], os.path.join(same, "link.bmp"))
os.link(a, os.path.join(same, "hard.bmp"))
other = fresh("other", GOOD[:1])
os.makedirs(os.path.join(WORK, "linked"))
os.symlink(a, os.path.join(WORK, "linked", "link.bmp"))
os.link(b, os.path.join(WORK, "linked", "hard.bmp"))
new_dir = os.path.join(WORK, "not-made")
REFUSED = [
    # (operands, the two names the message must hold, DIR)
    ([b, a, a], [a, a], new_dir),
    ([b, a, os.path.join(same, ".", GOOD[0])], [a, os.path.join(same, ".", GOOD[0])], new_dir),
    ([a, b, os.path.join(same, "link.bmp")], [a, os.path.join(same, "link.bmp")], new_dir),
    ([a, os.path.join(same, "hard.bmp")], [a, os.path.join(same, "hard.bmp")], new_dir),
    ([a, os.path.join(other, GOOD[0])], [a, os.path.join(other, GOOD[0])], new_dir),
    ([b, a], [b, os.path.join(same, GOOD[1])], same),
    ([b, a], [b, same + "/./" + GOOD[1]], same + "/."),
    ([os.path.join(same, "missing.bmp")], [os.path.join(same, "missing.bmp")], same),
    ([os.path.join(same, "link.bmp"), b], [os.path.join(WORK, "linked", "link.bmp"), os.path.join(same, "link.bmp")],
     os.path.join(WORK, "linked")),
    ([b, os.path.join(same, "hard.bmp")], ["hard.bmp", b], os.path.join(WORK, "linked")),
]
watched = [same, other, os.path.join(WORK, "linked")]
before = [tree(w) for w in watched]
for operands, named, folder in REFUSED:
    r = run("--out-dir", folder, *operands, *OPTIONS[0])
    what = f"refused {operands} into {folder}"
    check(r.returncode == 2, f"{what}: status {r.returncode} {r.stderr!r}")
    message = r.stderr.splitlines()[0] if r.stderr else ""
    check(all(n in message for n in named), f"{what}: {message!r} does not name {named}")
    check([tree(w) for w in watched] == before, f"{what}: a file changed")
    check(not os.path.exists(new_dir), f"{what}: DIR was made")
# Inputs in the current folder and --out-dir .
r = run("--out-dir", ".", GOOD[0], GOOD[1], *OPTIONS[0], cwd=same)
check(r.returncode == 2 and f"'./{GOOD[0]}'" in r.stderr and f"'{GOOD[0]}'" in r.stderr, f"--out-dir .: {r.stderr!r}")
check([tree(w) for w in watched] == before, "--out-dir .: a file changed")

# Bad -j values and -j without --out-dir are usage errors; nothing is touched.
for args in (["-j", "0"], ["-j", "1025"], ["-j", "x"], ["--jobs", ""]):
    r = run("--out-dir", new_dir, *args, a, *OPTIONS[0])
    check(r.returncode == 2 and "-j" in r.stderr and not os.path.exists(new_dir), f"{args}: {r.returncode} {r.stderr!r}")
r = run("--out-dir", "", a, *OPTIONS[0])
check(r.returncode == 2 and "--out-dir" in r.stderr, f"--out-dir '': {r.returncode} {r.stderr!r}")

# The one-file form as before: two operands exactly, -j only with --out-dir.
target = os.path.join(WORK, "one.bmp")
for args, status, text in (
    ([a], 2, "too few operands"),
    ([a, target, b], 2, f"unexpected operand '{b}'"),
    (["-j", "2", a, target], 2, "-j"),
    ([], 2, "missing operand"),
):
    r = run(*args, *OPTIONS[0])
    check(r.returncode == status and text in r.stderr and not os.path.exists(target), f"one file {args}: {r.stderr!r}")
r = run(a, target, *OPTIONS[0])
check(r.returncode == 0 and r.stdout == "" and r.stderr == "" and os.path.isfile(target), f"one file: {r.stderr!r}")

finish()
