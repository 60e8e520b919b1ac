#!/usr/bin/env python3
"""html on many documents through one office: the good ones become pages, each bad one is named
with its reason while the rest go on, batches that cannot work are refused before any office
starts, an existing page is replaced whole, a frozen office is ended and a new one converts the
rest, and no office process, profile or temporary folder is left behind."""
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import types
import zipfile
import zlib

import batch_checks
from batch_checks import check, finish, read, write

BIN, SAMPLES, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
OFFICE = "/usr/lib/libreoffice/program/soffice.bin"
SKIP = 77
if not os.path.exists(OFFICE):
    print("the office is not installed")
    sys.exit(SKIP)

REPORT = os.path.join(SAMPLES, "html", "report.docx")
TITLE = "Field Trip Report"
RTF = rb"{\rtf1\ansi Hello from a batch.\par}"


def fresh(name):
    return batch_checks.fresh(WORK, name)


# The library keeps its office profiles here: whatever is left in it after a run was left behind.
TMP = fresh("tmp")
ENV = dict(os.environ, TMPDIR=TMP)


def run(*args, cwd=None, timeout=300):
    return subprocess.run([BIN, "html", *args], capture_output=True, text=True, timeout=timeout,
                          env=ENV, cwd=cwd)


def offices():
    """The processes whose command line mentions our temporary folder: offices started for us."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if TMP.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def check_nothing_left(what, out_dir=None):
    # The conversions' lock file stays, as it does after one conversion; nothing else may.
    left = [n for n in os.listdir(TMP) if not n.endswith(".lock")]
    check(left == [], f"{what}: left in the temporary folder: {left}")
    check(offices() == [], f"{what}: office processes left: {offices()}")
    if out_dir is not None and os.path.isdir(out_dir):
        hidden = [n for n in os.listdir(out_dir) if n.startswith(".")]
        check(hidden == [], f"{what}: temporary folders left in the output folder: {hidden}")


# A batch of good and bad documents, into a folder that does not exist yet.
docs = fresh("mixed")
shutil.copy(REPORT, os.path.join(docs, "a.docx"))
write(os.path.join(docs, "b.rtf"), RTF)
write(os.path.join(docs, "broken.docx"), read(REPORT)[:3000])
os.makedirs(os.path.join(docs, "folder.docx"))
out = os.path.join(docs, "new", "pages")
r = run("--out-dir", out, "a.docx", "broken.docx", "missing.docx", "b.rtf", "folder.docx", cwd=docs)
check(r.returncode == 1, f"mixed: status {r.returncode}, {r.stderr!r}")
lines = r.stderr.splitlines()
check(len(lines) == 3, f"mixed: {lines}")
for line, (name, why) in zip(lines, [("broken.docx", "could not be opened"),
                                     ("missing.docx", "No such file or directory"),
                                     ("folder.docx", "Not a regular file")]):
    check(name in line and why in line and line.startswith("quorvane: "), f"mixed: {name}: {line!r}")
check(sorted(os.listdir(out)) == ["a.html", "b.html"], f"mixed: wrote {sorted(os.listdir(out))}")
check(TITLE.encode() in read(os.path.join(out, "a.html")), "mixed: a.html lacks the title")
check(b"Hello from a batch." in read(os.path.join(out, "b.html")), "mixed: b.html lacks the text")
check_nothing_left("mixed", out)

# The page a batch writes is the page the one-document form writes, and an existing page is
# replaced with its permissions kept.
single = os.path.join(docs, "single.html")
r = run(os.path.join(docs, "a.docx"), single)
check(r.returncode == 0 and r.stderr == "", f"single: {r.returncode} {r.stderr!r}")
page = os.path.join(out, "a.html")
write(page, b"old page")
os.chmod(page, 0o640)
r = run("-q", "--out-dir", out, os.path.join(docs, "a.docx"))
check(r.returncode == 0 and r.stderr == "", f"replace: {r.returncode} {r.stderr!r}")
strip = lambda b: [l for l in b.splitlines() if b"<meta" not in l]
check(strip(read(page)) == strip(read(single)), "replace: the batch's page differs from the single one's")
check(os.stat(page).st_mode & 0o777 == 0o640, f"replace: mode {oct(os.stat(page).st_mode)}")
check_nothing_left("replace", out)

# Refused before any office starts, with status 2 and nothing written.
refused = fresh("refused")
for sub in ("x", "y"):
    os.makedirs(os.path.join(refused, sub))
    shutil.copy(REPORT, os.path.join(refused, sub, "a.docx"))
write(os.path.join(refused, "x", "a.html"), b"<p>a page</p>")
os.symlink(os.path.join(refused, "x", "a.docx"), os.path.join(refused, "link.docx"))
cases = [
    ("the same document twice", ["x/a.docx", "./x/a.docx"], "out", "same document"),
    ("the same document by a link", ["x/a.docx", "link.docx"], "out", "same document"),
    ("two documents, one page", ["x/a.docx", "y/a.docx"], "out", "would both be written"),
    ("the page is a document", ["x/a.html"], "x", "is the document"),
]
for what, args, out_dir, text in cases:
    before = {n: read(os.path.join(refused, "x", n)) for n in os.listdir(os.path.join(refused, "x"))}
    r = run("--out-dir", out_dir, *args, cwd=refused)
    check(r.returncode == 2, f"{what}: status {r.returncode}, {r.stderr!r}")
    check(text in r.stderr and all(a in r.stderr for a in args[:2]), f"{what}: {r.stderr!r}")
    check(not os.path.exists(os.path.join(refused, "out")), f"{what}: the output folder was made")
    after = {n: read(os.path.join(refused, "x", n)) for n in os.listdir(os.path.join(refused, "x"))}
    check(before == after, f"{what}: the documents' folder changed")
check_nothing_left("refused")

# A folder nobody may write in: a read-only file system for the superuser, who may write
# anywhere else.
readonly = fresh("read-only")
mounted = False
if os.geteuid() == 0:
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", readonly],
                             capture_output=True).returncode == 0
else:
    os.chmod(readonly, 0o555)
if mounted or os.geteuid() != 0:
    try:
        r = run("--out-dir", readonly, os.path.join(docs, "a.docx"), os.path.join(docs, "b.rtf"))
        check(r.returncode == 1, f"read-only: status {r.returncode}, {r.stderr!r}")
        lines = r.stderr.splitlines()
        check(len(lines) == 2 and all("Cannot create file" in l for l in lines), f"read-only: {lines}")
        check(os.listdir(readonly) == [], f"read-only: wrote {os.listdir(readonly)}")
        check_nothing_left("read-only")
    finally:
        if mounted:
            subprocess.run(["umount", readonly])
        os.chmod(readonly, 0o755)

# Names near the longest a name may be (the word processor saves a page of up to 247 bytes): the
# page is written as the one-document form writes it, though the temporary folder beside it has
# a name longer than the page's.
long_docs = fresh("long")
long_names = ["n" * 242 + ".docx", "\u00e9" * 120 + "x.docx", "\u00e9" * 121 + ".rtf"]
shutil.copy(REPORT, os.path.join(long_docs, long_names[0]))
shutil.copy(REPORT, os.path.join(long_docs, long_names[1]))
write(os.path.join(long_docs, long_names[2]), RTF)
r = run("--out-dir", "pages", *long_names, cwd=long_docs)
check(r.returncode == 0 and r.stderr == "", f"long names: status {r.returncode}, {r.stderr!r}")
pages = os.path.join(long_docs, "pages")
for n in long_names:
    page = os.path.join(pages, n.rsplit(".", 1)[0] + ".html")
    check(os.path.exists(page) and os.path.getsize(page) > 0, f"long names: no page for {n[:20]}...")
check_nothing_left("long names", pages)


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PNG = png(8, 6, (200, 30, 30))

# A page that is a link to a file elsewhere: the page is written through the link, and its
# pictures are named after the link and land beside it, where the page's links find them, as
# the one-document form does; nothing else is written beside the link's target.
PICTURE_RTF = b"{\\rtf1\\ansi A picture:\\par {\\pict\\pngblip\\picw8\\pich6 " + PNG.hex().encode() + b"}\\par}"
linked = fresh("linked")
write(os.path.join(linked, "pic.rtf"), PICTURE_RTF)
for form in ("batch", "single"):
    os.makedirs(os.path.join(linked, form, "out"))
    os.makedirs(os.path.join(linked, form, "elsewhere"))
    write(os.path.join(linked, form, "elsewhere", "page.html"), b"<p>the old page</p>")
    os.symlink("../elsewhere/page.html", os.path.join(linked, form, "out", "pic.html"))
r = run("--out-dir", "batch/out", "pic.rtf", cwd=linked)
check(r.returncode == 0 and r.stderr == "", f"linked page: status {r.returncode}, {r.stderr!r}")
r = run("pic.rtf", "single/out/pic.html", cwd=linked)
check(r.returncode == 0 and r.stderr == "", f"linked page, one document: status {r.returncode}, {r.stderr!r}")
for form in ("batch", "single"):
    out_dir = os.path.join(linked, form, "out")
    check(os.listdir(os.path.join(linked, form, "elsewhere")) == ["page.html"],
          f"linked page, {form}: beside the target: {os.listdir(os.path.join(linked, form, 'elsewhere'))}")
    check(os.path.islink(os.path.join(out_dir, "pic.html")), f"linked page, {form}: the link was replaced")
    page = read(os.path.join(out_dir, "pic.html")).decode("utf-8", "replace")
    sources = [s.split('"')[1] for s in page.split("src=")[1:]]
    check(len(sources) == 1 and all(os.path.isfile(os.path.join(out_dir, s)) for s in sources),
          f"linked page, {form}: pictures {sources} against {sorted(os.listdir(out_dir))}")
check(sorted(os.listdir(os.path.join(linked, "batch", "out"))) ==
      sorted(os.listdir(os.path.join(linked, "single", "out"))), "linked page: the forms' folders differ")
check_nothing_left("linked page", os.path.join(linked, "batch", "out"))

# A disk with no room left: the word processor either says the save failed or leaves an empty
# page and says it saved. Either is a failure of the document, and the page already there stays
# as it was.
full = fresh("full")
mounted = os.geteuid() == 0 and subprocess.run(
    ["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", full], capture_output=True).returncode == 0
if mounted:
    try:
        write(os.path.join(full, "b.html"), b"<p>the old page</p>")
        r = run("--out-dir", full, os.path.join(docs, "b.rtf"))
        check(r.returncode == 1 and "b.html" in r.stderr and len(r.stderr.splitlines()) == 1,
              f"full disk: status {r.returncode}, {r.stderr!r}")
        check(os.listdir(full) == ["b.html"] and read(os.path.join(full, "b.html")) == b"<p>the old page</p>",
              f"full disk: left {os.listdir(full)}")
        check_nothing_left("full disk", full)
    finally:
        subprocess.run(["umount", full])
else:
    print("not the superuser: the full disk is not checked")

# SIGTERM stops the batch: the pages so far stay, the office is ended, and the status tells the
# signal.
stopped_docs = fresh("stopped")
names = [f"s{i:02}.docx" for i in range(40)]
for n in names:
    shutil.copy(REPORT, os.path.join(stopped_docs, n))
pages = os.path.join(stopped_docs, "pages")
p = subprocess.Popen([BIN, "html", "--out-dir", pages, *names], cwd=stopped_docs, env=ENV,
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
deadline = time.monotonic() + 120
while time.monotonic() < deadline and not (os.path.isdir(pages) and os.listdir(pages)):
    time.sleep(0.002)
p.send_signal(signal.SIGTERM)
_, err = p.communicate(timeout=120)
written = sorted(os.listdir(pages))
check(p.returncode == 128 + signal.SIGTERM, f"stopped: status {p.returncode}, {err!r}")
check(f"stopped by SIGTERM after {len(written)} of {len(names)} documents" in err, f"stopped: {err!r}")
check(0 < len(written) < len(names) and written == [n.replace(".docx", ".html") for n in names[:len(written)]],
      f"stopped: wrote {written}")
check_nothing_left("stopped", pages)

# A long document: the office works on it for many seconds.
LONG = os.path.join(fresh("long"), "long.docx")
with zipfile.ZipFile(LONG, "w", zipfile.ZIP_DEFLATED) as z:
    W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
               'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
               'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName='
               '"/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.'
               'document.main+xml"/></Types>')
    z.writestr("_rels/.rels",
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
               'package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
               'officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/document.xml", f'<?xml version="1.0" encoding="UTF-8"?><w:document {W}><w:body>' +
               "".join(f"<w:p><w:r><w:t>Paragraph {i} of a long report, with words to lay out.</w:t></w:r></w:p>"
                       for i in range(150000)) + "</w:body></w:document>")


def stopped_during(sig, argv, cwd, ready):
    """Runs html with argv, sends sig once its office runs and ready() holds; tells the status,
    the error text and how long the stop took."""
    p = subprocess.Popen([BIN, "html", *argv], cwd=cwd, env=ENV, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and p.poll() is None and not (offices() and ready()):
        time.sleep(0.002)
    time.sleep(0.5)  # well into the long document
    sent = time.monotonic()
    p.send_signal(sig)
    _, err = p.communicate(timeout=300)
    return p.returncode, err, time.monotonic() - sent


# A stop ends an office started for the command at once, in either form, rather than waiting for
# it to finish the document in hand (a long one here: its conversion takes many times longer
# than the bound below); the profile and the page's temporary folder go, and no page is written.
# The one-document form, ended by the signal as it was, left the office's profile behind.
for sig, form in ((signal.SIGTERM, "one"), (signal.SIGHUP, "one"), (signal.SIGINT, "batch")):
    where = fresh(f"stop-{form}-{sig.name}")
    shutil.copy(REPORT, os.path.join(where, "first.docx"))
    argv = (["long.docx", "long.html"] if form == "one" else
            ["--out-dir", "pages", "first.docx", "long.docx", "after.docx"])
    shutil.copy(LONG, os.path.join(where, "long.docx"))
    shutil.copy(REPORT, os.path.join(where, "after.docx"))
    status, err, took = stopped_during(sig, argv, where,
                                       lambda: form == "one" or os.path.exists(os.path.join(where, "pages", "first.html")))
    told = (f"stopped by {sig.name}; no page was written" if form == "one" else
            f"stopped by {sig.name} after 1 of 3 documents")
    check(status == 128 + sig and err.splitlines() == [f"quorvane html: {told}"],
          f"stop, {form}, {sig.name}: status {status}, {err!r}")
    check(took < 10, f"stop, {form}, {sig.name}: took {took:.1f} s")
    pages = os.path.join(where, "pages")
    written = sorted(os.listdir(pages)) if form == "batch" else []
    check(not os.path.exists(os.path.join(where, "long.html")) and written == ([] if form == "one" else ["first.html"]),
          f"stop, {form}, {sig.name}: wrote {written}")
    check_nothing_left(f"stop, {form}, {sig.name}", pages if form == "batch" else where)


def signal_office_during(sig, pages, batch):
    """Runs batch() while a thread sends sig to the office once the first page is in pages;
    tells the offices signalled and the run's result."""
    done = types.SimpleNamespace(offices=[], result=None)

    def watch():
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and not done.offices:
            if os.path.isdir(pages) and any(n.endswith(".html") for n in os.listdir(pages)):
                found = [p for p in offices() if b"soffice" in read(f"/proc/{p}/cmdline")]
                if found:
                    os.kill(found[0], sig)
                    done.offices.append(found[0])
            time.sleep(0.002)

    watcher = threading.Thread(target=watch)
    watcher.start()
    done.result = batch()
    watcher.join()
    return done


# An office that dies in the middle (it crashed on a document, or was killed): the document in
# hand fails at once, and a new office converts the rest.
killed_docs = fresh("killed")
names = [f"k{i:02}.docx" for i in range(12)]
for n in names:
    shutil.copy(REPORT, os.path.join(killed_docs, n))
pages = os.path.join(killed_docs, "pages")
killed = signal_office_during(signal.SIGKILL, pages, lambda: run("--out-dir", pages, *names, cwd=killed_docs))
r = killed.result
check(len(killed.offices) == 1, "killed: no office was killed")
lines = r.stderr.splitlines()
written = sorted(os.listdir(pages))
# The kill may land between two documents, when the next one finds the office gone at its start.
check(r.returncode == 1 and len(lines) == 1 and len(written) == len(names) - 1,
      f"killed: status {r.returncode}, {lines}, wrote {len(written)} pages")
check_nothing_left("killed", pages)

# An office that stops answering in the middle: the document in hand fails once the bound has
# passed, that office is ended, and a new one converts the rest.
frozen_docs = fresh("frozen")
names = [f"d{i:02}.docx" for i in range(12)]
for n in names:
    shutil.copy(REPORT, os.path.join(frozen_docs, n))
pages = os.path.join(frozen_docs, "pages")
frozen = signal_office_during(signal.SIGSTOP, pages,
                              lambda: run("--out-dir", pages, *names, cwd=frozen_docs, timeout=400))
r = frozen.result
check(len(frozen.offices) == 1, "frozen: no office was frozen")
lines = r.stderr.splitlines()
check(r.returncode == 1 and len(lines) == 1 and "within 60 seconds" in lines[0],
      f"frozen: status {r.returncode}, {lines}")
written = sorted(os.listdir(pages))
check(len(written) == len(names) - 1, f"frozen: wrote {written}")
if lines:
    failed = [n for n in names if n in lines[0]]
    check(len(failed) == 1 and failed[0].replace(".docx", ".html") not in written,
          f"frozen: {lines[0]!r} against {written}")
if frozen.offices:
    check(not os.path.exists(f"/proc/{frozen.offices[0]}"), "frozen: the frozen office still runs")
check_nothing_left("frozen", pages)

finish()
