#!/usr/bin/env python3
"""Writes the Markdown of a report of about ten printed pages: headings, paragraphs, tables and
lists; or, given a number of paragraphs, of a long document of that many plain paragraphs under
a heading every thousand. pandoc turns it into the .docx the benchmark converts.
Usage: make_document.py OUT.md [PARAGRAPHS]"""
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


def main():
    if len(sys.argv) > 2:
        long_document(sys.argv[1], int(sys.argv[2]))
        return
    out = []
    out.append("# Annual Report\n")
    for chapter in range(1, 11):
        out.append(f"## Chapter {chapter}: Region {chapter}\n")
        for p in range(4):
            out.append(paragraph(chapter * 10 + p) + "\n")
        out.append("| Quarter | Revenue | Costs | Margin |\n|---|---|---|---|")
        for q in range(1, 5):
            out.append(f"| Q{q} | {100 + chapter * q} | {60 + q} | {40 + chapter - q}% |")
        out.append("")
        for item in range(5):
            out.append(f"- point {item + 1}: " + paragraph(chapter + item, 12))
        out.append("")
        out.append(paragraph(chapter * 31) + "\n")
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
