"""Times many bitmaps at once: one quorvane color8 over all of them (its own threads) against
ImageMagick's mogrify and a Pillow loop (quantize + Floyd-Steinberg), each run one process per
file with xargs -P on all cores, alternately. A peer that is not installed is left out.
Usage: batch.py QUORVANE MAKE_PHOTO WORKDIR [ROUNDS] [COUNT]"""
import os
import shutil
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))


def main():
    quorvane, make_photo, work = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    count = int(sys.argv[5]) if len(sys.argv) > 5 else 64
    cores = str(os.cpu_count() or 1)
    source = os.path.join(work, "batch-source.bmp")
    if not os.path.exists(source):
        subprocess.run([make_photo, source, "1000", "750"], check=True)
    engines = {"quorvane color8": lambda files: [quorvane, "color8", "-q", *files]}
    if shutil.which("mogrify"):
        engines["mogrify"] = lambda files: ["xargs", "-0", "-P", cores, "-n", "1", "mogrify", "-colors", "256",
                                            "-type", "palette"]
    try:
        import PIL  # noqa: F401
        engines["Pillow"] = lambda files: ["xargs", "-0", "-P", cores, "-I", "{}", "/usr/bin/python3",
                                           os.path.join(here, "pillow_reduce.py"), "{}", "{}"]
    except ImportError:
        print("Pillow is not installed: left out")
    folder = os.path.join(work, "batch")
    times = {name: [] for name in engines}
    for _ in range(rounds):
        for name, command in engines.items():
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            files = [os.path.join(folder, f"{i:02}.bmp") for i in range(count)]
            for f in files:
                shutil.copyfile(source, f)
            os.sync()
            argv = command(files)
            feed = None if argv[0] != "xargs" else "\0".join(files).encode()
            start = time.perf_counter()
            subprocess.run(argv, check=True, input=feed, stdout=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
    ours = statistics.median(times["quorvane color8"])
    peers = [statistics.median(t) for n, t in times.items() if n != "quorvane color8"]
    print(f"{count} bitmaps of 1000 x 750, {cores} cores, median of {rounds}:")
    for name, t in times.items():
        print(f"  {name:16} {statistics.median(t):7.3f} s")
    if peers:
        print(f"  quorvane over the faster peer: {ours / min(peers):.2f} (at most 0.5 wanted)")


main()
