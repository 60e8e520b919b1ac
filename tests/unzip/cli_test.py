"""quorvane unzip from the command line: exit status, the password file, a password typed on a
(pseudo-)terminal, and no waiting without a terminal; patterns, -d, -x, the overwrite policies,
-t and -p; archives that cannot be read; bad options; names from the archive escaped; the
password asked again; the progress bar on a pseudo-terminal of a given width.
Usage: cli_test.py QUORVANE WORKDIR"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import zipfile


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=30, **kw)


def no_tty(cmd):
    # A new session without a controlling terminal: /dev/tty cannot be opened.
    return run(cmd, stdin=subprocess.DEVNULL, start_new_session=True)


def typed_password(cmd, password):
    """Runs cmd on a pseudo-terminal and types password at the prompt."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(cmd[0], cmd)
    seen = b""
    deadline = time.time() + 20
    typed = False
    while time.time() < deadline:
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if not typed and b"Password for" in seen:
            os.write(fd, password.encode() + b"\n")
            typed = True
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), seen.decode(errors="replace"), typed


def set_columns(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def on_pty(cmd, columns, script=(), cwd=None, env=None):
    """Runs cmd on a pseudo-terminal `columns` wide. script: (bytes seen, action) pairs taken
    in turn; an action is bytes to type or a function given the master fd. env: variables set
    for the command besides the test's own. Returns the exit status, everything the terminal
    showed and the time the run took."""
    start = time.time()
    pid, fd = pty.fork()
    if pid == 0:
        set_columns(0, columns)  # before the command starts: its first width is this one
        if cwd:
            os.chdir(cwd)
        if env:
            os.execve(cmd[0], cmd, {**os.environ, **env})
        os.execv(cmd[0], cmd)
    seen, steps, deadline = b"", list(script), time.time() + 60
    while time.time() < deadline:
        if not select.select([fd], [], [], 1)[0]:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        while steps and steps[0][0] in seen:
            action = steps.pop(0)[1]
            if callable(action):
                action(fd)
            else:
                os.write(fd, action)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), seen, time.time() - start


def bars(screen):
    """The lines the progress bar drew: what follows each clearing of the line."""
    found = re.findall(rb"\r\x1b\[2K([^\r\n\x1b]+)", screen)
    return [b.decode() for b in found if re.match(rb" *\d+%", b)]


def files_under(path):
    out = {}
    for top, _, names in os.walk(path):
        for n in names:
            full = os.path.join(top, n)
            out[os.path.relpath(full, path)] = open(full, "rb").read()
    return out


def check_selection(q, work):
    """Patterns, -d, -x, the overwrite policies, the older three-operand form, -t and -p."""
    src = os.path.join(work, "sel-src")
    for name, data in {"d/a.txt": "A", "d/b.log": "B", "e/c.txt": "C", "br[1].txt": "K"}.items():
        os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
        with open(os.path.join(src, name), "w") as f:
            f.write(data)
    arc = os.path.join(work, "sel.zip")
    subprocess.run(["zip", "-qr", arc, "d", "e", "br[1].txt"], cwd=src, check=True)
    every = {"d/a.txt": b"A", "d/b.log": b"B", "e/c.txt": b"C", "br[1].txt": b"K"}

    # (arguments after the archive, files expected under the destination, exit status, text
    # expected on standard error). "DEST" is the destination, made by -d with its parents.
    cases = [
        (["-d", "DEST"], every, 0, ""),
        (["*.TXT", "-d", "DEST"], {k: every[k] for k in ("d/a.txt", "e/c.txt", "br[1].txt")}, 0, ""),
        (["d/*", "e/c.txt", "-d", "DEST"], {k: every[k] for k in ("d/a.txt", "d/b.log", "e/c.txt")}, 0, ""),
        (["-x", "d/*", "-x", "*.log", "-d", "DEST"], {k: every[k] for k in ("e/c.txt", "br[1].txt")}, 0, ""),
        (["-xd/a.txt", "d/*", "-d", "DEST"], {"d/b.log": b"B"}, 0, ""),
        # "[" is a plain character; "?" one character.
        (["br[1].txt", "?/?.log", "-d", "DEST"], {"br[1].txt": b"K", "d/b.log": b"B"}, 0, ""),
        # A pattern that matches nothing is named; the others are extracted.
        (["*.log", "no\x1bsuch*", "-d", "DEST"], {"d/b.log": b"B"}, 1, "no entry matches 'no\\x1bsuch*'"),
        (["nothing", "-d", "DEST"], {}, 1, "no entry matches 'nothing'"),
    ]
    for i, (args, expected, status, text) in enumerate(cases):
        dest = os.path.join(work, "sel-%d" % i, "made", "here")
        r = no_tty([q, "unzip", arc] + [dest if a == "DEST" else a for a in args])
        assert r.returncode == status, (args, r)
        assert text in r.stderr and "\x1b" not in r.stderr, (args, r.stderr)
        got = files_under(dest) if os.path.isdir(dest) else {}
        assert got == expected, (args, got)

    # Without -d the current directory; the older form ARCHIVE DESTDIR PATTERN, told by a
    # second operand that matches no entry.
    here = os.path.join(work, "sel-here")
    os.makedirs(here)
    assert run([q, "unzip", arc, "e/*"], cwd=here, stdin=subprocess.DEVNULL).returncode == 0
    assert files_under(here) == {"e/c.txt": b"C"}
    old = os.path.join(work, "sel-old")
    os.makedirs(old)
    assert no_tty([q, "unzip", arc, old, "d/*"]).returncode == 0
    assert files_under(old) == {"d/a.txt": b"A", "d/b.log": b"B"}

    # The overwrite policies, on a destination with an old d/a.txt, a new d/b.log and no e/.
    def prepared(name):
        dest = os.path.join(work, "ovr-" + name)
        os.makedirs(os.path.join(dest, "d"))
        for n, when in (("a.txt", 946684800), ("b.log", time.time() + 86400)):
            with open(os.path.join(dest, "d", n), "w") as f:
                f.write("old " + n)
            os.utime(os.path.join(dest, "d", n), (when, when))
        return dest
    policies = [
        ("always", {"d/a.txt": b"A", "d/b.log": b"B", "e/c.txt": b"C"}, ""),
        ("never", {"d/a.txt": b"old a.txt", "d/b.log": b"old b.log", "e/c.txt": b"C"},
         "2 existing files kept"),
        ("newer", {"d/a.txt": b"A", "d/b.log": b"old b.log", "e/c.txt": b"C"}, "1 entry skipped"),
        ("freshen", {"d/a.txt": b"A", "d/b.log": b"old b.log"}, ""),
    ]
    for policy, expected, text in policies:
        dest = prepared(policy)
        r = no_tty([q, "unzip", arc, "d/*", "e/*", "-d", dest, "--overwrite=" + policy])
        assert r.returncode == 0, (policy, r)
        assert text in r.stderr, (policy, r.stderr)
        assert files_under(dest) == expected, (policy, files_under(dest))
    # -v names what the policy kept, the reason in words.
    r = no_tty([q, "unzip", arc, "d/*", "-d", prepared("never-v"), "-o", "never", "-v"])
    assert r.returncode == 0 and "skipped 'd/a.txt': the file exists and is kept" in r.stderr, r
    # The default replaces, as the library's Unzip does.
    dest = prepared("default")
    assert no_tty([q, "unzip", arc, "d/*", "-d", dest]).returncode == 0
    assert files_under(dest) == {"d/a.txt": b"A", "d/b.log": b"B"}

    # -t checks and writes nothing; -p writes the data alone to standard output.
    r = run([q, "unzip", "-t", arc], cwd=here, stdin=subprocess.DEVNULL)
    assert r.returncode == 0 and "6 entries tested, 0 failed" in r.stdout, r
    assert files_under(here) == {"e/c.txt": b"C"}
    r = subprocess.run([q, "unzip", "-p", "-v", arc, "*.txt"], capture_output=True, stdin=subprocess.DEVNULL)
    assert r.returncode == 0 and r.stdout == b"ACK", r


def check_many_names(q, work):
    """Thousands of names given one by one (as a script passing a file list does), in another
    case, among as many entries, with excludes: each selects its entry by its folded name. (How
    long this takes with many more names is measured in bench/, not here.)"""
    arc = os.path.join(work, "many.zip")
    with zipfile.ZipFile(arc, "w") as z:
        for i in range(12000):
            z.writestr("n%06d.txt" % i, b"")
    names = ["N%06d.TXT" % i for i in range(0, 12000, 2)]
    r = run([q, "unzip", "-t", arc, *names, "-x", "n000000.txt", "-x", "n00001?.txt"], stdin=subprocess.DEVNULL)
    assert r.returncode == 0 and r.stdout == "5994 entries tested, 0 failed\n", r


def check_damaged(q, work):
    """A damaged entry whose name holds terminal controls: -t names it escaped and fails; an
    entry whose size is past what -p holds is refused before anything is reserved for it."""
    arc = os.path.join(work, "damaged.zip")
    evil = "\x1b]0;owned\x07\x1b[31mred.txt"
    with zipfile.ZipFile(arc, "w") as z:
        z.writestr("good.txt", "fine")
        z.writestr(evil, "PAYLOAD-PAYLOAD")
    data = open(arc, "rb").read().replace(b"PAYLOAD-PAYLOAD", b"PAYLOAD-PAYLOAX")
    with open(arc, "wb") as f:
        f.write(data)
    here = os.path.join(work, "damaged-here")
    os.makedirs(here)
    r = run([q, "unzip", "-t", arc], cwd=here, stdin=subprocess.DEVNULL)
    assert r.returncode == 1 and "2 entries tested, 1 failed" in r.stdout, r
    assert "\x1b" not in r.stderr and "\x07" not in r.stderr, r.stderr
    assert "\\x1b]0;owned\\x07\\x1b[31mred.txt" in r.stderr, r.stderr
    assert os.listdir(here) == []
    r = run([q, "unzip", arc, "-d", here], stdin=subprocess.DEVNULL)
    assert r.returncode == 1 and "\x1b" not in r.stderr, r
    assert files_under(here) == {"good.txt": b"fine"}

    # The directory says 3 GiB for a 4-byte entry.
    huge = os.path.join(work, "huge.zip")
    with zipfile.ZipFile(huge, "w") as z:
        z.writestr("big.bin", "tiny")
    data = bytearray(open(huge, "rb").read())
    central = data.rindex(b"PK\x01\x02")
    data[central + 24:central + 28] = struct.pack("<I", 3 << 30)
    with open(huge, "wb") as f:
        f.write(data)
    r = subprocess.run([q, "unzip", "-p", huge], capture_output=True, stdin=subprocess.DEVNULL)
    assert r.returncode == 1 and r.stdout == b"" and b"more than -p holds" in r.stderr, r


def check_archives(q, work):
    """What cannot be read is named with the reason, once; an empty archive is no failure."""
    empty = os.path.join(work, "empty.zip")
    zipfile.ZipFile(empty, "w").close()
    junk = os.path.join(work, "junk.zip")
    with open(junk, "w") as f:
        f.write("no archive at all\n")
    src = os.path.join(work, "split-src")
    os.makedirs(src)
    with open(os.path.join(src, "r.bin"), "wb") as f:
        f.write(os.urandom(200000))
    subprocess.run(["zip", "-qs", "64k", os.path.join(work, "set.zip"), "r.bin"], cwd=src, check=True)
    os.rename(os.path.join(work, "set.z02"), os.path.join(work, "set.z02.away"))
    cases = [
        (empty, 0, "'%s': archive is empty" % empty),
        (os.path.join(work, "nope.zip"), 1, "'%s': could not be opened: No such file or directory"
         % os.path.join(work, "nope.zip")),
        (src, 1, "'%s': could not be opened: Is a directory" % src),
        (os.path.join(work, "set.zip"), 1, "part '%s' of the split set could not be opened: No such file"
         % os.path.join(work, "set.z02")),
        (junk, 1, "This archive is not a valid Zip archive"),
    ]
    for path, status, text in cases:
        dest = os.path.join(work, "arc-" + os.path.basename(path))
        r = no_tty([q, "unzip", path, "-d", dest])
        lines = [l for l in r.stderr.splitlines() if l]
        assert r.returncode == status and text in r.stderr, (path, r)
        assert len(lines) == 1 and "Error:" not in r.stderr, (path, r.stderr)
        assert not os.path.exists(dest) or os.listdir(dest) == [], path
        if status == 1:
            # -t of what could not be read claims no result ("0 entries tested, 0 failed").
            r = no_tty([q, "unzip", "-t", path])
            assert r.returncode == 1 and r.stdout == "" and text in r.stderr, (path, r)
    # In an empty archive a pattern that asks for some entry matches nothing (status 1);
    # asking for every entry, in either form, is no failure.
    empty_dest = os.path.join(work, "empty-dest")
    os.makedirs(empty_dest)
    for args, status in ((["a*.txt"], 1), (["-d", empty_dest, "*"], 0), ([empty_dest, "*.*"], 0),
                         ([empty_dest, "x.txt"], 1)):
        r = no_tty([q, "unzip", empty, *args])
        assert r.returncode == status and "archive is empty" in r.stderr, (args, r)
        assert ("no entry matches" in r.stderr) == (status == 1), (args, r.stderr)


def check_usage(q, work):
    """Every bad value: one line naming it, the pointer to --help, exit 2, nothing written."""
    plain = os.path.join(work, "plain.zip")
    a_file = os.path.join(work, "a-file")
    open(a_file, "w").close()
    cases = [
        (["-o", "sometimes"], "unknown overwrite policy 'sometimes'"),
        (["--overwrite"], "needs a value"),
        (["-d", a_file], "is not a directory"),
        (["-t", "-p"], "cannot go together"),
        ([""], "empty pattern"),
        (["-x", ""], "empty pattern"),
        (["--no-such-option"], "unknown option"),
    ]
    here = os.path.join(work, "usage-here")
    os.makedirs(here)
    for args, text in cases:
        r = run([q, "unzip", plain] + args, cwd=here, stdin=subprocess.DEVNULL)
        lines = r.stderr.splitlines()
        assert r.returncode == 2 and text in lines[0] and len(lines) == 2, (args, r)
        assert os.listdir(here) == [], args
    assert run([q, "unzip"]).returncode == 2
    assert open(a_file).read() == ""


def check_password_retry(q, work):
    """A wrong password typed on the terminal is asked again, the entry named and the answer
    said to be wrong; the right one extracts it."""
    src = os.path.join(work, "retry-src")
    os.makedirs(src)
    with open(os.path.join(src, "s\x1b[2Jecret.txt"), "w") as f:
        f.write("hidden")
    arc = os.path.join(work, "retry.zip")
    # One archive in 256 has an encryption header that "wrong" passes (the check is one byte):
    # made again until the wrong password fails the check, as the test needs.
    while True:
        if os.path.exists(arc):
            os.remove(arc)
        subprocess.run(["zip", "-q", "-P", "right", arc, "s\x1b[2Jecret.txt"], cwd=src, check=True)
        try:
            zipfile.ZipFile(arc).open("s\x1b[2Jecret.txt", pwd=b"wrong").close()
        except RuntimeError:
            break  # "Bad password": the header check refuses it
        except zipfile.BadZipFile:
            pass
    dest = os.path.join(work, "retry-out")
    code, screen, _ = on_pty([q, "unzip", arc, "-d", dest], 80,
                             [(b"Password for", b"wrong\n"), (b"try 2 of 3", b"right\n")])
    assert code == 0, screen
    assert b"Wrong password for 's\\x1b[2Jecret.txt', try 2 of 3" in screen, screen
    assert b"\x1b[2J" not in screen, screen
    assert files_under(dest) == {"s\x1b[2Jecret.txt": b"hidden"}


def check_bar(q, work):
    """The bar fits the terminal, follows a change of its width, redraws at most ten times a
    second (a few thousand entries each start an item) and is drawn neither with -q nor
    without a terminal."""
    # Made by zip in four steps, in this order: the one encrypted entry (its prompt holds the
    # run while the window is narrowed) between the others.
    src = os.path.join(work, "bar-src")
    os.makedirs(os.path.join(src, "many"))
    first, last = "first-" + "x" * 120 + ".bin", "last-" + "y" * 120 + ".bin"
    for name in (first, last):
        with open(os.path.join(src, name), "wb") as f:
            f.truncate(60 << 20)
    for i in range(3000):
        with open(os.path.join(src, "many", "%04d.txt" % i), "w") as f:
            f.write("entry %d" % i)
    with open(os.path.join(src, "locked.txt"), "w") as f:
        f.write("locked")
    arc = os.path.join(work, "bar.zip")
    for step in ([first, "many"], ["-P", "pw", "locked.txt"], [last]):
        subprocess.run(["zip", "-qr", arc] + step, cwd=src, check=True)
    shutil.rmtree(src)

    def narrow(fd):
        set_columns(fd, 40)
        time.sleep(0.3)  # the next drawing after the answer comes at once
        os.write(fd, b"pw\n")

    dest = os.path.join(work, "bar-out")
    # One decoding thread: the wide bar before the question needs the entries before it to take
    # longer than the bar's first redraw, which on eight threads they may not.
    code, screen, took = on_pty([q, "unzip", arc, "-d", dest], 80, [(b"Password for", narrow)],
                                env={"QUORVANE_THREADS": "1"})
    assert code == 0, screen[-2000:]
    drawn = bars(screen)
    before, after = screen.split(b"Password for", 1)
    wide, narrowed = bars(before), bars(after)
    assert wide and narrowed, screen[-2000:]
    assert all(len(b) <= 79 for b in wide) and any(len(b) > 40 for b in wide), wide
    assert all(len(b) <= 39 for b in narrowed), narrowed
    assert any("locked.txt" in b or "..." in b for b in narrowed), narrowed  # the name stays
    assert len(drawn) <= 10 * took + 3, (len(drawn), took)

    shutil.rmtree(dest)
    code, screen, _ = on_pty([q, "unzip", "-q", arc, "-d", dest], 80, [(b"Password for", b"pw\n")])
    assert code == 0 and bars(screen) == [] and b"%" not in screen, screen[-2000:]
    shutil.rmtree(dest)
    r = subprocess.run([q, "unzip", arc, "-d", dest, "--password-file", "/dev/stdin"], input=b"pw\n",
                       capture_output=True)
    assert r.returncode == 0 and b"\r" not in r.stderr and b"\x1b" not in r.stderr, r


def main():
    q, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "d"))
    with open(os.path.join(src, "d", "a.txt"), "w") as f:
        f.write("alpha")
    plain = os.path.join(work, "plain.zip")
    enc = os.path.join(work, "enc.zip")
    subprocess.run(["zip", "-qr", plain, "d"], cwd=src, check=True)
    subprocess.run(["zip", "-qr", "-P", "typed", enc, "d"], cwd=src, check=True)

    def dest(name):
        path = os.path.join(work, name)
        os.makedirs(path)
        return path

    assert run([q, "unzip", "--help"]).returncode == 0
    assert run([q, "unzip"]).returncode == 2  # no archive

    r = no_tty([q, "unzip", plain, dest("o1"), "*.*"])
    assert r.returncode == 0, r.stderr
    assert open(os.path.join(work, "o1", "d", "a.txt")).read() == "alpha"

    # Warnings alone are no failure: bytes after the archive are reported and everything extracts.
    trailing = os.path.join(work, "trailing.zip")
    with open(plain, "rb") as f, open(trailing, "wb") as out:
        out.write(f.read() + b"junk after the end")
    r = no_tty([q, "unzip", trailing, dest("o7"), "*.*"])
    assert r.returncode == 0 and r.stderr.strip(), r.stderr
    assert open(os.path.join(work, "o7", "d", "a.txt")).read() == "alpha"

    # Failures exit 1: a missing archive, a missing destination.
    assert no_tty([q, "unzip", os.path.join(work, "nope.zip"), dest("o2"), "*.*"]).returncode == 1
    r = no_tty([q, "unzip", plain, os.path.join(work, "absent"), "*.*"])
    assert r.returncode == 1 and "must exist" in r.stderr, r.stderr
    # A -d that cannot be made is named with the system's reason, not said to be missing.
    a_file = os.path.join(work, "in-the-way")
    open(a_file, "w").close()
    r = no_tty([q, "unzip", plain, "-d", os.path.join(a_file, "sub")])
    assert r.returncode == 1 and r.stderr == ("quorvane unzip: the destination '%s/sub' could not be made: Not a "
                                              "directory\n" % a_file), r.stderr

    pw = os.path.join(work, "pw")
    with open(pw, "w") as f:
        f.write("typed\n")
    r = no_tty([q, "unzip", enc, dest("o3"), "*.*", "--password-file", pw])
    assert r.returncode == 0, r.stderr
    with open(pw, "w") as f:
        f.write("wrong\n")
    r = no_tty([q, "unzip", enc, dest("o4"), "*.*", "--password-file", pw])
    assert r.returncode == 1, r.stderr
    assert not os.path.exists(os.path.join(work, "o4", "d", "a.txt"))

    # A password file without a line end within bounds (a device that never ends one, here
    # 50 MB of zeros from a pipe) is refused as unreadable, without filling the memory; a line
    # from a pipe is read.
    r = no_tty(["/bin/sh", "-c", 'head -c 50000000 /dev/zero | "$@" /dev/stdin', "sh", q, "unzip",
                enc, dest("o8"), "*.*", "--password-file"])
    assert r.returncode == 2 and "cannot read password file" in r.stderr, r
    # A folder named as the password file is refused, not taken for an empty password.
    r = no_tty([q, "unzip", enc, dest("o10"), "*.*", "--password-file", work])
    assert r.returncode == 2 and r.stderr == "quorvane unzip: cannot read password file '%s': Is a directory\n" % work, r
    assert os.listdir(os.path.join(work, "o10")) == []
    r = no_tty(["/bin/sh", "-c", 'echo typed | "$@" /dev/stdin', "sh", q, "unzip", enc,
                dest("o9"), "*.*", "--password-file"])
    assert r.returncode == 0, r.stderr
    assert open(os.path.join(work, "o9", "d", "a.txt")).read() == "alpha"

    # Without a terminal and without a file nothing waits: the entry is skipped.
    start = time.time()
    r = no_tty([q, "unzip", enc, dest("o5"), "*.*"])
    assert r.returncode == 1 and time.time() - start < 10, r.stderr

    # On a terminal the password is asked for, not echoed.
    code, screen, typed = typed_password([q, "unzip", enc, dest("o6"), "*.*"], "typed")
    assert typed and code == 0, screen
    assert "typed" not in screen.split("Password for", 1)[1], screen
    assert open(os.path.join(work, "o6", "d", "a.txt")).read() == "alpha"

    check_usage(q, work)
    check_selection(q, work)
    check_damaged(q, work)
    check_many_names(q, work)
    check_archives(q, work)
    check_password_retry(q, work)
    check_bar(q, work)
    shutil.rmtree(work)
    print("cli ok")


if __name__ == "__main__":
    main()
