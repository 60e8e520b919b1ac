"""The manual page in step with the command line: every command `quorvane --help` lists has a
subsection of COMMANDS and every subsection is a command; every option a command's --help
lists is an item of its subsection and every item there is an option of the command; and the
page renders without warnings (groff -man -ww, else man -l). Usage: man_page_test.py QUORVANE
PAGE"""
import os
import re
import shutil
import subprocess
import sys

# An option as written on a line: -x or --long-name, standing alone.
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-[A-Za-z])(?![\w-])")


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60, env=dict(os.environ, COLUMNS="100"))
    return r.returncode, r.stdout, r.stderr


def help_commands(q):
    r, out, err = run([q, "--help"])
    assert r == 0, err
    lines = out.splitlines()
    start = lines.index("commands:") + 1
    commands = []
    for line in lines[start:]:
        if not line.strip():
            break
        commands.append(line.split()[0])
    return commands


def help_options(q, command):
    """The options of the help's option table: each item's label begins its line."""
    r, out, err = run([q, command, "--help"])
    assert r == 0, err
    table = out.split("\noptions:\n", 1)[1]
    found = set()
    for line in table.splitlines():
        # "  -x, --long VALUE" or "      --long VALUE"; the text's own lines stand further in.
        label = re.match(r"^(?: {2}-[A-Za-z], | {6})(--[a-z][a-z0-9-]*)|^ {2}(-[A-Za-z])(?![\w-])", line)
        if label:
            found.update(OPTION.findall(label.group(0)))
    return found


def page_options(page):
    """Subsections of COMMANDS by name, each with the options of its items (the tag line after
    each .TP)."""
    sections, current, section, tag_next = {}, None, None, False
    for line in open(page, encoding="utf-8").read().splitlines():
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
            current = None
            continue
        if section != "COMMANDS":
            continue
        if line.startswith(".SS"):
            current = line[3:].strip().strip('"')
            sections[current] = set()
            continue
        if line.startswith(".TP"):
            tag_next = True
            continue
        if tag_next and current is not None:
            text = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
            sections[current].update(OPTION.findall(text))
        tag_next = False
    return sections


def render_warnings(page):
    if shutil.which("groff"):
        r, out, err = run(["groff", "-man", "-Tutf8", "-ww", "-z", page])
    elif shutil.which("man"):
        r, out, err = run(["man", "--warnings=w", "-l", page])
    else:
        print("no groff or man: rendering not checked")
        return ""
    return err if r == 0 else "status %d: %s" % (r, err)


def main():
    q, page = sys.argv[1], sys.argv[2]
    problems = []
    commands = help_commands(q)
    sections = page_options(page)
    for c in commands:
        if c not in sections:
            problems.append("command %s has no subsection in the page" % c)
            continue
        listed, documented = help_options(q, c), sections[c]
        for o in sorted(listed - documented):
            problems.append("%s: option %s is in --help, not in the page" % (c, o))
        for o in sorted(documented - listed):
            problems.append("%s: the page documents %s, which --help does not list" % (c, o))
    for s in sorted(set(sections) - set(commands)):
        problems.append("the page's subsection %s is no command" % s)
    warnings = render_warnings(page)
    if warnings:
        problems.append("rendering warns: " + warnings)
    for p in problems:
        print("FAIL:", p, file=sys.stderr)
    if problems:
        sys.exit(1)
    print("ok: %d commands" % len(commands))


if __name__ == "__main__":
    main()
