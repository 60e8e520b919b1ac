"""Pillow's two-step reduction (the one-call form ignores the dither argument): an octree
palette, then Floyd-Steinberg onto it, saved as an 8-bit bitmap.
Usage: pillow_reduce.py IN.bmp OUT.bmp, or pillow_reduce.py --in-place FILE.bmp... (one file
after the other: the loop a user runs over a folder)"""
import sys

from PIL import Image


def reduce(source, target):
    image = Image.open(source)
    palette = image.quantize(256, method=Image.Quantize.FASTOCTREE)
    image.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG).save(target, "BMP")


if sys.argv[1:2] == ["--in-place"]:
    for name in sys.argv[2:]:
        reduce(name, name)
elif len(sys.argv) == 3:
    reduce(sys.argv[1], sys.argv[2])
else:
    sys.exit(__doc__)
