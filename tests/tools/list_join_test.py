"""quorvane list and join from the command line, on small archives written here byte by byte:
names one a line with directories and "/", the long listing's columns, sizes and times, names
and comments that hold control characters or bytes that are no UTF-8 (escaped in text, exact or
replaced plus base64 in JSON that Python's json module reads), an empty archive, a missing
part or archive named with the system's reason, warnings kept back by -q, usage errors (2)
against failures (1). Usage: list_join_test.py QUORVANE WORKDIR"""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

# 2024-03-05 14:07:08 as MS-DOS time and date (seconds in steps of two).
DOS_TIME = (14 << 11) | (7 << 5) | (8 // 2)
DOS_DATE = ((2024 - 1980) << 9) | (3 << 5) | 5
SHOWN_TIME = "2024-03-05T14:07:08"


def entry(name, data=b"", flags=0, deflate=False, host=3):
    return {"name": name, "data": data, "flags": flags, "deflate": deflate, "host": host}


def zip_bytes(entries, comment=b"", prefix=b""):
    """One archive: local headers, central directory, end record. Offsets count from the start
    of the archive, so bytes in `prefix` make them wrong by its length (as an uncorrected
    self-extractor's are)."""
    body, central = b"", b""
    for e in entries:
        data = e["data"]
        packed = data
        if e["deflate"]:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = c.compress(data) + c.flush()
        method = 8 if e["deflate"] else 0
        crc = zlib.crc32(data)
        is_dir = e["name"].endswith(b"/")
        attrs = ((0o40755 << 16) | 0x10) if is_dir else (0o100644 << 16)
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], method, DOS_TIME, DOS_DATE, crc,
                            len(packed), len(data), len(e["name"]), 0) + e["name"] + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (e["host"] << 8) | 20, 20, e["flags"], method,
                               DOS_TIME, DOS_DATE, crc, len(packed), len(data), len(e["name"]), 0, 0, 0, 0,
                               attrs, offset) + e["name"]
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body),
                      len(comment)) + comment
    return prefix + body + central + end


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(q, *args, cwd, user=None):
    cmd = [q, *args]
    if user:
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + cmd
    r = subprocess.run(cmd, capture_output=True, cwd=cwd, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "surrogateescape"), r.stderr.decode("utf-8", "surrogateescape")


def listings(q, work):
    """Archives and what list, list -l and list --json show of them."""
    write = lambda name, b: open(os.path.join(work, name), "wb").write(b)
    write("tree.zip", zip_bytes([
        entry(b"d/"),
        entry(b"d/small.txt", b"a" * 1023, deflate=True),
        entry(b"d/k.bin", b"k" * 1536, flags=1),
        entry(b"big.bin", b"\0" * 1258291),
        entry("日本.txt".encode(), b"j" * 10240),
    ], comment=b"two\nlines"))
    r, out, err = run(q, "list", "tree.zip", cwd=work)
    check((r, out, err) == (0, "d/\nd/small.txt\nd/k.bin\nbig.bin\n日本.txt\n", ""), "names: %r" % ((r, out, err),))

    r, out, err = run(q, "list", "-l", "tree.zip", cwd=work)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = str(len(c.compress(b"a" * 1023) + c.flush()))
    want = [
        "Size  Packed  Method   Modified             Encrypted  Name",
        "   0       0  stored   %s  no         d/" % SHOWN_TIME,
        "1023  %6s  deflate  %s  no         d/small.txt" % (packed, SHOWN_TIME),
        "1.5K    1.5K  stored   %s  yes        d/k.bin" % SHOWN_TIME,
        "1.2M    1.2M  stored   %s  no         big.bin" % SHOWN_TIME,
        " 10K     10K  stored   %s  no         日本.txt" % SHOWN_TIME,
        "1.2M    1.2M                                           5 entries",
        "",
        "two",
        "lines",
    ]
    check(r == 0 and out.splitlines() == want, "long listing:\n%s\nnot\n%s" % (out, "\n".join(want)))

    r, out, err = run(q, "list", "--json", "tree.zip", cwd=work)
    doc = json.loads(out)
    names = [e["entry_name"] for e in doc["entries"]]
    check(names == ["d/", "d/small.txt", "d/k.bin", "big.bin", "日本.txt"], "json names %r" % names)
    e = doc["entries"][3]
    check((e["unpacked_size64"], e["packed_size64"], e["modified"], e["method_name"], e["is_directory"]) ==
          (1258291, 1258291, SHOWN_TIME, "stored", False), "json entry %r" % e)
    check(doc["entries"][0]["is_directory"] and doc["entries"][2]["is_encrypted"], "json flags")
    check(doc["comment"] == "two\nlines" and "comment_base64" not in doc, "json comment %r" % doc["comment"])
    keys = set(doc) | {k for x in doc["entries"] for k in x}
    check(all(k == k.lower() for k in keys) and not any("base64" in k for k in keys), "json keys %r" % keys)

    # A line break, an escape sequence and bytes that are no UTF-8 in names and the comment.
    write("odd.zip", zip_bytes([
        entry(b"a\nb\x1b[31m.txt", b"x"),
        entry(b"caf\xe9\\x.txt", b"y", flags=0x800),
    ], comment=b"caf\xe9 \x1b]0;title\x07"))
    r, out, err = run(q, "list", "odd.zip", cwd=work)
    check((r, out) == (0, "a\\nb\\x1b[31m.txt\ncaf\\xe9/x.txt\n"), "escaped names %r" % out)
    r, out, err = run(q, "list", "-l", "odd.zip", cwd=work)
    lines = out.splitlines()
    check(r == 0 and len(lines) == 6 and lines[1].endswith("  a\\nb\\x1b[31m.txt") and
          lines[-1] == "caf\\xe9 \\x1b]0;title\\x07", "escaped long listing %r" % out)
    r, out, err = run(q, "list", "--json", "odd.zip", cwd=work)
    doc = json.loads(out)
    first, second = doc["entries"]
    check(first["entry_name"] == "a\nb\x1b[31m.txt" and "entry_name_base64" not in first, "exact name %r" % first)
    check(second["entry_name"] == "caf\ufffd/x.txt" and
          base64.b64decode(second["entry_name_base64"]) == b"caf\xe9/x.txt", "replaced name %r" % second)
    check(doc["comment"] == "caf\ufffd \x1b]0;title\x07" and
          base64.b64decode(doc["comment_base64"]) == b"caf\xe9 \x1b]0;title\x07", "replaced comment %r" % doc)
    # A C1 control (U+009B is CSI) and DEL reach no terminal through --json either: they are
    # written as JSON escapes, and the parsed name is still exact.
    write("c1.zip", zip_bytes([entry("c1\u009b31m\x7f.txt".encode(), b"z", flags=0x800)]))
    r, out, err = run(q, "list", "--json", "c1.zip", cwd=work)
    check(r == 0 and "\u009b" not in out and "\x7f" not in out and "\\u009b31m\\u007f.txt" in out and
          json.loads(out)["entries"][0]["entry_name"] == "c1\u009b31m\x7f.txt", "json C1 control %r" % out)

    # An empty archive: nothing to list, and no failure.
    write("empty.zip", zip_bytes([]))
    check(run(q, "list", "empty.zip", cwd=work) == (0, "", ""), "empty names")
    r, out, err = run(q, "list", "-l", "empty.zip", cwd=work)
    blank = " " * len("  Method  Modified             Encrypted  ")
    check(r == 0 and out.splitlines() == ["Size  Packed  Method  Modified             Encrypted  Name",
                                          "   0       0" + blank + "0 entries"], "empty long %r" % out)
    r, out, err = run(q, "list", "--json", "empty.zip", cwd=work)
    check(r == 0 and json.loads(out)["entries"] == [] and json.loads(out)["ok"], "empty json %r" % out)

    # A warning (offsets that do not count the bytes in front) is printed once, -q keeps it back.
    write("shifted.zip", zip_bytes([entry(b"a.txt", b"a")], prefix=b"#!stub\n" * 10))
    r, out, err = run(q, "list", "shifted.zip", cwd=work)
    check((r, out, err) == (0, "a.txt\n", "quorvane: shifted.zip: Warning - Error in zip structure!\n"),
          "warning %r" % ((r, out, err),))
    check(run(q, "list", "-q", "shifted.zip", cwd=work) == (0, "a.txt\n", ""), "-q warning")
    r, out, err = run(q, "list", "-v", "shifted.zip", cwd=work)
    check("Warning - Error in zip structure! (10203)\n" in err, "-v number %r" % err)


def failures_and_usage(q, work):
    # A missing archive, an unreadable one: the name and the system's reason, once.
    r, out, err = run(q, "list", "missing.zip", cwd=work)
    check((r, err) == (1, "quorvane: missing.zip: could not be opened: No such file or directory\n"), "missing %r" % err)
    shutil.copy(os.path.join(work, "tree.zip"), os.path.join(work, "locked.zip"))
    os.chmod(os.path.join(work, "locked.zip"), 0)
    os.chmod(work, 0o755)
    r, out, err = run(q, "list", "locked.zip", cwd=work, user=os.getuid() == 0)
    check((r, err) == (1, "quorvane: locked.zip: could not be opened: Permission denied\n"), "unreadable %r" % err)
    # --json gives JSON also when the read fails, a drive error included.
    for name in ("missing.zip", "C:\\a.zip"):
        r, out, err = run(q, "list", "--json", name, cwd=work)
        check(r == 1 and json.loads(out)["ok"] is False and err.count("\n") == 1, "json of %s: %r" % (name, out))
    r, out, err = run(q, "list", "-q", "missing.zip", cwd=work)
    check(r == 1 and err.count("\n") == 1, "-q keeps errors %r" % err)

    # A split set whose directory starts on an earlier part and crosses parts.
    sp = os.path.join(work, "split")
    os.makedirs(os.path.join(sp, "t"))
    for i in range(600):
        with open(os.path.join(sp, "t", "a_long_name_so_that_the_directory_crosses_parts_%d.txt" % i), "w") as f:
            f.write("%d\n" % i * 20)
    subprocess.run(["zip", "-qr", "-s", "64k", "set.zip", "t"], cwd=sp, check=True)
    parts = sorted(p for p in os.listdir(sp) if p.startswith("set.z"))
    check(len(parts) >= 3, "split parts %r" % parts)
    r, out, err = run(q, "list", "set.zip", cwd=sp)
    check(r == 0 and len(out.splitlines()) == 601, "split list %r" % err)
    # The part the directory starts on.
    with open(os.path.join(sp, "set.zip"), "rb") as f:
        tail = f.read()
    disk = struct.unpack("<H", tail[tail.rfind(b"PK\x05\x06") + 6:][:2])[0]
    directory_part = "set.z%02d" % (disk + 1)
    os.rename(os.path.join(sp, directory_part), os.path.join(sp, "aside"))
    r, out, err = run(q, "list", "set.zip", cwd=sp)
    check((r, err) == (1, "quorvane: set.zip: part %s could not be opened: No such file or directory\n" %
                       directory_part), "list, missing part %r" % err)
    os.rename(os.path.join(sp, "aside"), os.path.join(sp, directory_part))
    os.rename(os.path.join(sp, "set.z01"), os.path.join(sp, "aside"))
    r, out, err = run(q, "join", "set.zip", "joined.zip", cwd=sp)
    check((r, out, err) == (1, "", "quorvane: set.zip: part set.z01 could not be opened: No such file or directory\n"),
          "join, missing part %r" % ((r, out, err),))
    check(not os.path.exists(os.path.join(sp, "joined.zip")), "a failed join left its output")
    os.rename(os.path.join(sp, "aside"), os.path.join(sp, "set.z01"))

    # An archive of one part, empty or not, is said to be one, not taken for a set whose first
    # numbered part is missing; nothing is written.
    for name in ("tree.zip", "empty.zip"):
        r, out, err = run(q, "join", name, "one.zip", cwd=work)
        check((r, out, err) == (1, "", "quorvane: %s: a single-file archive, not a split or spanned set: nothing to "
                                "join\n" % name) and not os.path.exists(os.path.join(work, "one.zip")),
              "join of %s: %r" % (name, (r, out, err)))

    # join prints the name it wrote, not with -q; an output it cannot make is a failure (1), named
    # with the reason, and nothing is written.
    check(run(q, "join", "set.zip", "joined.zip", cwd=sp) == (0, "joined.zip\n", ""), "join prints its output")
    check(run(q, "join", "-q", "set.zip", "quiet.zip", cwd=sp) == (0, "", ""), "join -q")
    check(os.path.getsize(os.path.join(sp, "quiet.zip")) > 0, "join -q wrote nothing")
    r, out, err = run(q, "join", "set.zip", "no/such/dir/j.zip", cwd=sp)
    check((r, out, err) == (1, "", "quorvane: no/such/dir/j.zip: could not be created: No such file or directory\n"),
          "join into a missing folder %r" % ((r, out, err),))
    os.makedirs(os.path.join(sp, "folder"))
    r, out, err = run(q, "join", "set.zip", "folder", cwd=sp)
    check((r, err) == (1, "quorvane: folder: could not be created: Is a directory\n"), "join into a folder %r" % err)
    check(os.listdir(os.path.join(sp, "folder")) == [] and not os.path.exists(os.path.join(sp, "folder.zip")),
          "join into a folder wrote")

    # Usage errors: one line and the pointer to --help, status 2, nothing listed.
    for args in (["list"], ["list", "-l", "--json", "tree.zip"], ["list", "--long=yes", "tree.zip"],
                 ["list", "a.zip", "b.zip"], ["join", "set.zip"], ["join", "set.zip", ""], ["list", "-x", "tree.zip"]):
        r, out, err = run(q, *args, cwd=work)
        lines = err.splitlines()
        check(r == 2 and out == "" and len(lines) == 2 and lines[1].startswith("Try 'quorvane "),
              "usage %r: %r" % (args, (r, out, err)))
    # An option before the command is told as an option, not as a command of that name.
    for args, first in ((["frob", "tree.zip"], "quorvane: unknown command 'frob'"),
                        (["-q", "list", "tree.zip"], "quorvane: unknown option '-q' (options follow the command: "
                                                    "quorvane COMMAND [OPTIONS])"),
                        (["--frob\x1b[2J"], "quorvane: unknown option '--frob\\x1b[2J' (options follow the command: "
                                             "quorvane COMMAND [OPTIONS])")):
        r, out, err = run(q, *args, cwd=work)
        check((r, out, err.splitlines()[0]) == (2, "", first) and err.count("\n") == 2, "usage %r: %r" % (args, err))
    # "quorvane help COMMAND" is that command's --help; an unknown one is a usage error.
    r, out, err = run(q, "help", "list", cwd=work)
    check((r, err) == (0, "") and out == run(q, "list", "--help", cwd=work)[1] and "--json" in out,
          "help list %r" % ((r, out, err),))
    r, out, err = run(q, "help", "frob", cwd=work)
    check((r, out) == (2, "") and err.startswith("quorvane: unknown command 'frob'"), "help frob %r" % err)


def unwritable_output(q, work):
    """A listing, a help or a version that cannot be written (a full device, a closed standard
    output) is a failure, said once, not a silent success."""
    for args in (["list", "tree.zip"], ["list", "-l", "tree.zip"], ["list", "--json", "tree.zip"],
                 ["list", "--help"], ["--help"], ["--version"], ["join", "--version"]):
        for redirect, reason in ((">/dev/full", "No space left on device"), (">&-", "Bad file descriptor")):
            r = subprocess.run(["/bin/sh", "-c", '"$@" ' + redirect, "sh", q, *args], capture_output=True,
                               cwd=work, timeout=60)
            err = r.stderr.decode("utf-8", "replace")
            check(r.returncode == 1 and err.count("\n") == 1 and "cannot write to standard output: " + reason in err,
                  "output %s %r: %r" % (redirect, args, (r.returncode, err)))


def main():
    q, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        listings(q, work)
        failures_and_usage(q, work)
        unwritable_output(q, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("%d failures" % len(failures))
    print("ok")


if __name__ == "__main__":
    main()
