"""Times quorvane color8 against ImageMagick and Pillow on one photo-like 24-bit bitmap: whole
processes that read the BMP and write the result, run alternately, all on one core.
Usage: bench.py QUORVANE INPUT.bmp WORKDIR [ROUNDS] [CPU]"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))


def main():
    quorvane, source, work = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    cpu = sys.argv[5] if len(sys.argv) > 5 else "0"
    with open(source, "rb") as f:
        width, height = struct.unpack_from("<ii", f.read(26), 18)
    pixels = width * abs(height)
    pin = ["taskset", "-c", cpu] if shutil.which("taskset") else []
    env = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
    engines = {
        "quorvane color8": lambda i, o: [quorvane, "color8", o],
        "ImageMagick": lambda i, o: ["convert", i, "-dither", "FloydSteinberg", "-colors", "256", "BMP3:" + o],
        "Pillow": lambda i, o: [sys.executable, os.path.join(here, "pillow_reduce.py"), i, o],
    }
    times = {name: [] for name in engines}
    for r in range(rounds):
        for name, command in engines.items():
            target = os.path.join(work, "out.bmp")
            # color8 works in place: give it a fresh copy; the peers read the source.
            shutil.copyfile(source, target)
            os.sync()
            argv = pin + command(source, target)
            start = time.perf_counter()
            subprocess.run(argv, check=True, env=env, stdout=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
            with open(target, "rb") as f:
                bits = struct.unpack_from("<H", f.read(30), 28)[0]
            if bits != 8:
                sys.exit("%s wrote %d bits per pixel, not 8" % (name, bits))
    ours = statistics.median(times["quorvane color8"])
    print("%d x %d pixels, %d rounds, median of whole processes on cpu %s" % (width, abs(height), rounds, cpu))
    print("%-16s %9s %9s %12s" % ("engine", "seconds", "ns/pixel", "vs quorvane"))
    for name, t in times.items():
        m = statistics.median(t)
        print("%-16s %9.3f %9.1f %11.2fx" % (name, m, m / pixels * 1e9, m / ours))


if __name__ == "__main__":
    main()
