"""Times many bitmaps at once: one quorvane color8 over all of them (its own threads) against
ImageMagick's mogrify and Pillow (octree palette + Floyd-Steinberg, pillow_reduce.py), each
peer run with xargs -P on all cores, alternately, every run on fresh copies. mogrify runs one
process per file. Pillow runs as the loop a user writes, one process per core each reducing its
share of the files one after the other (xargs -n COUNT/cores), and, for reference, as one
process per file, which pays the interpreter's start-up (about half of a file's time) for every
file. Every output is checked to be an 8-bit bitmap. A peer that is not installed is left out.
Pillow is run with the interpreter running this script.
Usage: batch.py QUORVANE MAKE_PHOTO WORKDIR [ROUNDS] [COUNT] (BENCH_DIR: where the copies go)"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
OURS = "quorvane color8"


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    quorvane, make_photo, work = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    count = int(sys.argv[5]) if len(sys.argv) > 5 else 64
    cores = os.cpu_count() or 1
    share = str(-(-count // cores))
    source = os.path.join(work, "batch-source.bmp")
    if not os.path.exists(source):
        subprocess.run([make_photo, source, "1000", "750"], check=True)
    xargs = ["xargs", "-0", "-P", str(cores)]
    engines = {OURS: lambda files: [quorvane, "color8", "-q", *files]}
    if shutil.which("mogrify"):
        engines["mogrify"] = lambda files: xargs + ["-n", "1", "mogrify", "-colors", "256", "-type", "palette"]
    else:
        print("mogrify is not installed: left out")
    try:
        import PIL
        pillow = [sys.executable, os.path.join(here, "pillow_reduce.py"), "--in-place"]
        engines["Pillow loop"] = lambda files: xargs + ["-n", share] + pillow
        engines["Pillow a file"] = lambda files: xargs + ["-n", "1"] + pillow
        pil_version = PIL.__version__
    except ImportError:
        print(f"Pillow is not installed for {sys.executable}: left out")
        pil_version = None
    # BENCH_DIR puts the copies elsewhere, /dev/shm for instance, to time the tools without the
    # disk (quorvane syncs each result before it replaces the file; the peers just overwrite).
    folder = os.path.join(os.environ.get("BENCH_DIR") or work, "batch")
    times = {name: [] for name in engines}
    names = list(engines)
    print(f"{count} bitmaps of 1000 x 750 in {folder}, {cores} cores, {rounds} rounds; {load()}")
    for r in range(rounds):
        # Each round starts with the next engine, so that none always runs after the same one.
        for name in names[r % len(names):] + names[:r % len(names)]:
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            files = [os.path.join(folder, f"{i:02}.bmp") for i in range(count)]
            for f in files:
                shutil.copyfile(source, f)
            os.sync()
            argv = engines[name](files)
            feed = None if argv[0] != "xargs" else "\0".join(files).encode()
            start = time.perf_counter()
            subprocess.run(argv, check=True, input=feed, stdout=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
            for f in files:
                with open(f, "rb") as bitmap:
                    head = bitmap.read(30)
                if len(head) < 30 or head[:2] != b"BM" or struct.unpack_from("<H", head, 28)[0] != 8:
                    sys.exit(f"{name} did not leave an 8-bit bitmap in {f}")
        print(f"round {r + 1}: " + ", ".join(f"{n} {times[n][-1]:.3f} s" for n in names))
    median = {name: statistics.median(t) for name, t in times.items()}
    peers = {name: m for name, m in median.items() if name != OURS}
    print(f"median of {rounds} rounds; {load()}")
    detail = {
        OURS: f"one process, -j {cores}",
        "mogrify": f"xargs -P {cores} -n 1",
        "Pillow loop": f"xargs -P {cores} -n {share}, Pillow {pil_version}",
        "Pillow a file": f"xargs -P {cores} -n 1, Pillow {pil_version}",
    }
    for name, m in median.items():
        ratio = "" if name == OURS else f"  quorvane / this {median[OURS] / m:.2f}"
        print(f"  {name:16} {m:7.3f} s  ({detail[name]}){ratio}")
    if peers:
        fastest = min(peers, key=peers.get)
        print(f"  quorvane over the faster peer ({fastest}): {median[OURS] / peers[fastest]:.2f} (at most 0.5 wanted)")


main()
