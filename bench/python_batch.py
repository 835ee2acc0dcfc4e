#!/usr/bin/env python3
"""zubcal.batch against `zubcal batch --csv` on the same lot, in the same run.

    PYTHONPATH=build/default/python python3 bench/python_batch.py \\
        build/default/tools/zubcal/zubcal LOT [--images 10000] [--runs 3]

Makes LOT (dw images composed from samples/dw_good.json, each with its own
serial number) when it does not exist. The package and the tool take turns,
so a busy machine slows both alike; min and median of each are printed.
Then the warm per-image time of zubcal.decode(bytes) against the tool's
per-image CPU in batch (user + sys of its run, over the images), with the
CPU each decode costs the interpreter and its decode process.
"""
import argparse
import json
import os
import pathlib
import resource
import statistics
import subprocess
import tempfile
import time

import zubcal

SAMPLE = pathlib.Path(__file__).resolve().parent.parent / "samples" / "dw_good.json"


def make_lot(folder, count):
    description = json.loads(SAMPLE.read_text())
    folder.mkdir(parents=True)
    for i in range(count):
        description["mnf"]["serialNumber"] = f"{i:032x}"
        (folder / f"dw_{i:06d}.bin").write_bytes(zubcal.compose(description))


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def decode_process():
    """The interpreter's decode process: its one child outside a batch."""
    pid = os.getpid()
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as listed:
            found += listed.read().split()
    assert len(found) == 1, found
    return int(found[0])


def process_cpu(pid):
    """User + system seconds of a running process (clock ticks)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_cli(tool, lot, jobs, csv):
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run([tool, "batch", str(lot), "--csv", csv, "-j", str(jobs)], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu


def run_package(lot, jobs):
    """Seconds of the batch alone, and with its rows taken into a frame."""
    start = time.perf_counter()
    lot = zubcal.batch(str(lot), jobs=jobs, progress=False)
    batch = time.perf_counter() - start
    rows = len(lot.rows)
    return batch, time.perf_counter() - start, rows


def summary(times, images):
    best, middle = min(times), statistics.median(times)
    return (f"min {best:.2f} s ({images / best:.0f} images/s), "
            f"median {middle:.2f} s ({images / middle:.0f} images/s)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", help="the zubcal program")
    parser.add_argument("lot", type=pathlib.Path, help="folder of images (made when missing)")
    parser.add_argument("--images", type=int, default=10000, help="images of a new lot")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("-j", "--jobs", type=int, default=2)
    parser.add_argument("--decodes", type=int, default=5000, help="warm decode(bytes) calls")
    args = parser.parse_args()

    if not args.lot.exists():
        make_lot(args.lot, args.images)
    images = sum(1 for _ in args.lot.iterdir())

    cli, package, with_rows, cli_cpu = [], [], [], []
    with tempfile.TemporaryDirectory() as scratch:
        csv = os.path.join(scratch, "lot.csv")
        for _ in range(args.runs):
            seconds, cpu = run_cli(args.tool, args.lot, args.jobs, csv)
            cli.append(seconds)
            cli_cpu.append(cpu)
            seconds, rows_seconds, rows = run_package(args.lot, args.jobs)
            package.append(seconds)
            with_rows.append(rows_seconds)
            assert rows == images, f"{rows} rows for {images} images"

    print(f"{images} images, {args.jobs} jobs, {args.runs} runs each, alternating")
    print(f"  zubcal batch --csv: {summary(cli, images)}")
    print(f"  zubcal.batch:       {summary(package, images)}")
    print(f"  zubcal.batch + rows: {summary(with_rows, images)}")
    print(f"  throughput ratio (package / tool, medians): "
          f"{statistics.median(cli) / statistics.median(package):.2f}")

    image = next(args.lot.iterdir()).read_bytes()
    zubcal.decode(image)  # warm: the decode process started, the plug-in loaded
    worker = decode_process()
    per_call = []
    own_cpu, worker_cpu = time.process_time(), process_cpu(worker)
    for _ in range(args.decodes):
        start = time.perf_counter()
        zubcal.decode(image)
        per_call.append(time.perf_counter() - start)
    own_cpu = (time.process_time() - own_cpu) / args.decodes
    worker_cpu = (process_cpu(worker) - worker_cpu) / args.decodes
    assert decode_process() == worker, "the decode process was replaced"
    cli_per_image = statistics.median(cli_cpu) / images
    decode = statistics.median(per_call)
    print(f"  zubcal.decode(bytes), warm: median {decode * 1e3:.3f} ms, "
          f"min {min(per_call) * 1e3:.3f} ms per image ({args.decodes} calls)")
    print(f"  CPU per decode: interpreter {own_cpu * 1e3:.3f} ms, "
          f"decode process {worker_cpu * 1e3:.3f} ms")
    print(f"  tool's CPU per image in batch: {cli_per_image * 1e3:.3f} ms (user + sys)")
    print(f"  decode / tool's per-image CPU: {decode / cli_per_image:.1f}x (wall median), "
          f"{(own_cpu + worker_cpu) / cli_per_image:.1f}x (CPU)")

if __name__ == "__main__":
    main()
