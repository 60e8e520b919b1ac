"""quorvane unzip and join stopped by SIGINT, SIGTERM or SIGHUP: while an entry is being
written, while a split set is joined, and at the password prompt on a (pseudo-)terminal. Each run
must exit with 128 + the signal's number, leave no temporary or partial file, keep the file an
entry would have replaced, and give the terminal back with echo on.
Usage: cli_signals_test.py QUORVANE WORKDIR"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import termios
import time
import zipfile

STOPS = [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)]
BIG = 256 << 20


def spawn(cmd, log, env=None, tty=None):
    """Starts cmd in a session of its own, standard output and error to `log`; with `tty` (a
    pseudo-terminal's slave) that terminal is its controlling terminal and standard input,
    otherwise there is none and standard input is empty."""
    pid = os.fork()
    if pid == 0:
        try:
            # As from an interactive shell: a test run in the background may have them ignored.
            for sig, _ in STOPS:
                signal.signal(sig, signal.SIG_DFL)
            os.setsid()
            if tty is not None:
                fcntl.ioctl(tty, termios.TIOCSCTTY, 0)
                os.dup2(tty, 0)
            else:
                os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
            out = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(out, 1)
            os.dup2(out, 2)
            os.execve(cmd[0], cmd, env if env is not None else os.environ)
        finally:
            os._exit(127)
    return pid


def exit_code(pid):
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def stop_mid_write(pid, sig, half_written):
    """Stops the process again and again until half_written() is true while it stands still,
    then sends sig before letting it go on: the signal lands in the middle of the write. False
    when the process ended before that could be seen."""
    while True:
        os.kill(pid, signal.SIGSTOP)
        _, status = os.waitpid(pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            return False
        caught = half_written()
        if caught:
            os.kill(pid, sig)
        os.kill(pid, signal.SIGCONT)
        if caught:
            return True
        time.sleep(0.001)


def leftovers(directory):
    found = []
    for root, _, files in os.walk(directory):
        found += [os.path.join(root, f) for f in files if f.startswith(".qvz")]
    return found


def make_archives(work):
    big = os.path.join(work, "big.zip")
    with zipfile.ZipFile(big, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("first.txt", "first")
        with z.open("big.bin", "w", force_zip64=True) as f:
            block = bytes(1 << 20)
            for _ in range(BIG >> 20):
                f.write(block)
        z.writestr("last.txt", "last")
    # A split set of incompressible data, so that joining it takes a while.
    src = os.path.join(work, "src")
    os.makedirs(src)
    with open(os.path.join(src, "noise.bin"), "wb") as f:
        for _ in range(96):
            f.write(os.urandom(1 << 20))
    subprocess.run(["zip", "-q0", "../orig.zip", "noise.bin"], cwd=src, check=True)
    subprocess.run(["zip", "-q", "-s", "16m", "orig.zip", "--out", "set.zip"], cwd=work, check=True)
    shutil.rmtree(src)
    os.remove(os.path.join(work, "orig.zip"))
    parts = sum(os.path.getsize(os.path.join(work, n)) for n in os.listdir(work) if n.startswith("set."))
    with open(os.path.join(work, "secret.txt"), "w") as f:
        f.write("secret")
    enc = os.path.join(work, "enc.zip")
    subprocess.run(["zip", "-q", "-P", "typed", enc, "secret.txt"], cwd=work, check=True)
    return big, os.path.join(work, "set.zip"), parts, enc


def check_entry_write(q, work, big):
    """A signal while big.bin is written: its temporary goes, the old big.bin stays."""
    for sig, code in STOPS:
        dest = os.path.join(work, "entry-" + sig.name)
        os.makedirs(dest)
        with open(os.path.join(dest, "big.bin"), "wb") as f:
            f.write(b"keep me")
        log = dest + ".log"
        pid = spawn([q, "unzip", big, dest, "*.*"], log)

        def half_written():
            temps = leftovers(dest)
            return bool(temps) and os.path.getsize(temps[0]) < BIG

        caught = stop_mid_write(pid, sig, half_written)
        got = exit_code(pid)
        text = open(log).read()
        assert caught, "the write ended before it could be stopped: " + text
        assert got == code, (sig.name, got, text)
        # The stop is told once, in the command's words, not also as the engine's cancel.
        assert text == "quorvane unzip: stopped by %s\n" % sig.name, text
        assert not leftovers(dest), (sig.name, leftovers(dest))
        assert open(os.path.join(dest, "big.bin"), "rb").read() == b"keep me", sig.name
        assert not os.path.exists(os.path.join(dest, "last.txt")), sig.name


def check_join(q, work, split, parts):
    """A signal while a split set is joined, by unzip into its temporary archive and by join into
    the named output: neither is left behind."""
    def grown(path_of):
        def half_written():
            path = path_of()
            return path is not None and os.path.getsize(path) < parts - (1 << 20)
        return half_written

    for sig, code in STOPS:
        temp = os.path.join(work, "tmp-" + sig.name)
        dest = os.path.join(work, "split-" + sig.name)
        os.makedirs(temp)
        os.makedirs(dest)
        log = dest + ".log"
        pid = spawn([q, "unzip", split, dest, "*.*"], log, env=dict(os.environ, TMPDIR=temp))
        caught = stop_mid_write(pid, sig, grown(lambda: next(
            (os.path.join(temp, n) for n in os.listdir(temp)), None)))
        got = exit_code(pid)
        text = open(log).read()
        assert caught, "the join ended before it could be stopped: " + text
        assert got == code, (sig.name, got, text)
        assert os.listdir(temp) == [] and os.listdir(dest) == [], (os.listdir(temp), os.listdir(dest))

        out = os.path.join(work, "joined-" + sig.name + ".zip")
        log = out + ".log"
        # Once, the output's name holds a file already: a stopped join leaves it as it was.
        existing = sig == signal.SIGINT
        if existing:
            with open(out, "w") as f:
                f.write("keep me")
        pid = spawn([q, "join", split, out], log)
        # The joined archive is written as a private file beside its name, then renamed.
        hidden = "." + os.path.basename(out) + "."
        caught = stop_mid_write(pid, sig, grown(lambda: next(
            (os.path.join(work, n) for n in os.listdir(work) if n.startswith(hidden)), None)))
        got = exit_code(pid)
        text = open(log).read()
        assert caught, "the join ended before it could be stopped: " + text
        assert got == code, (sig.name, got, text)
        assert "stopped by " + sig.name in text, text
        if existing:
            assert open(out).read() == "keep me", sig.name
            os.remove(out)
        assert not os.path.exists(out), sig.name
        assert [n for n in os.listdir(work)
                if n.lstrip(".").startswith("joined-") and not n.endswith(".log")] == []


def check_prompt(q, work, enc):
    """Ctrl-C typed at the password prompt, and SIGTERM or SIGHUP sent while it waits: echo and
    line editing are on again afterwards and nothing is extracted."""
    cases = [(b"\x03", None, 130), (None, signal.SIGTERM, 143), (None, signal.SIGHUP, 129)]
    for typed, sent, code in cases:
        name = sent.name if sent else "ctrl-c"
        dest = os.path.join(work, "prompt-" + name)
        os.makedirs(dest)
        master, slave = os.openpty()
        before = termios.tcgetattr(slave)
        log = dest + ".log"
        pid = spawn([q, "unzip", enc, dest, "*.*"], log, tty=slave)
        seen = b""
        deadline = time.time() + 20
        while b"Password for" not in seen and time.time() < deadline:
            seen += os.read(master, 1024)
        assert b"Password for" in seen, seen
        os.write(master, b"ty")  # half a password, then the stop
        time.sleep(0.1)
        assert not termios.tcgetattr(slave)[3] & termios.ECHO  # the prompt is waiting, quiet
        if typed:
            os.write(master, typed)
        else:
            os.kill(pid, sent)
        got = exit_code(pid)
        after = termios.tcgetattr(slave)
        os.close(slave)
        os.close(master)
        text = open(log).read()
        assert got == code, (name, got, text)
        assert after[3] & termios.ECHO and after[3] & termios.ICANON, name
        assert after[3] == before[3], (name, after[3], before[3])
        assert os.listdir(dest) == [], (name, os.listdir(dest))


def main():
    q, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    big, split, parts, enc = make_archives(work)
    check_entry_write(q, work, big)
    check_join(q, work, split, parts)
    check_prompt(q, work, enc)
    shutil.rmtree(work)  # a few hundred megabytes
    print("signals ok")


if __name__ == "__main__":
    main()
