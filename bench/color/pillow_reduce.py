"""Pillow's two-step reduction (the one-call form ignores the dither argument): an octree
palette, then Floyd-Steinberg onto it. Usage: pillow_reduce.py IN.bmp OUT.bmp"""
import sys

from PIL import Image

image = Image.open(sys.argv[1])
palette = image.quantize(256, method=Image.Quantize.FASTOCTREE)
image.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG).save(sys.argv[2], "BMP")
