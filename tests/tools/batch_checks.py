"""What the batch commands' tests share: failures gathered rather than raised, so that one run
tells them all, and the folders and files the cases work on."""
import os
import shutil
import sys

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def finish():
    """Prints the failures and ends the test with its status."""
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


def fresh(work, name, copies=(), source=""):
    """A clean folder work/name, with copies of the files copies names in source."""
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for copy in copies:
        shutil.copy(os.path.join(source, copy), folder)
    return folder


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
