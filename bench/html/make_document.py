#!/usr/bin/env python3
"""Writes the Markdown of a report of about ten printed pages: headings, paragraphs, tables and
lists; or, given a number of paragraphs, of a long document of that many plain paragraphs under
a heading every thousand; or, with --small SEED, of a short report of three chapters (about
three pages) whose words and figures follow SEED, so that a batch's documents differ. pandoc
turns it into the .docx the benchmark converts.
Usage: make_document.py OUT.md [PARAGRAPHS | --small SEED]"""
import sys

WORDS = ("the quarterly figures show steady growth across regions while costs stayed within "
         "the plan and the teams delivered every milestone on time with few exceptions").split()


def paragraph(seed, length=90):
    return " ".join(WORDS[(seed * 7 + i * 3) % len(WORDS)] for i in range(length)).capitalize() + "."


def long_document(path, paragraphs):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Long Report\n\n")
        for p in range(paragraphs):
            if p % 1000 == 0:
                f.write(f"## Part {p // 1000 + 1}\n\n")
            f.write(f"Paragraph {p + 1}: " + paragraph(p * 13, 12 + p % 29) + "\n\n")


def report(path, title, chapters, seed=0):
    out = []
    out.append(f"# {title}\n")
    for chapter in range(1, chapters + 1):
        c = chapter + seed
        out.append(f"## Chapter {chapter}: Region {c}\n")
        for p in range(4):
            out.append(paragraph(c * 10 + p) + "\n")
        out.append("| Quarter | Revenue | Costs | Margin |\n|---|---|---|---|")
        for q in range(1, 5):
            out.append(f"| Q{q} | {100 + c * q} | {60 + q} | {40 + c - q}% |")
        out.append("")
        for item in range(5):
            out.append(f"- point {item + 1}: " + paragraph(c + item, 12))
        out.append("")
        out.append(paragraph(c * 31) + "\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) > 3 and sys.argv[2] == "--small":
        seed = int(sys.argv[3])
        report(sys.argv[1], f"Report {seed}", 3, seed)
    elif len(sys.argv) > 2:
        long_document(sys.argv[1], int(sys.argv[2]))
    else:
        report(sys.argv[1], "Annual Report", 10)


if __name__ == "__main__":
    main()
