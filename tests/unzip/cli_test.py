"""quorvane unzip from the command line: exit status, the password file, a password typed on a
(pseudo-)terminal, and no waiting without a terminal. Usage: cli_test.py QUORVANE WORKDIR"""
import os
import pty
import shutil
import subprocess
import sys
import time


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
    print("cli ok")


if __name__ == "__main__":
    main()
