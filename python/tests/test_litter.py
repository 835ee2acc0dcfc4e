"""Nothing is left behind in the runtime folder however a run ends: workers
whose parent is killed remove their own folders, terminate() lets
each decode process's folder go, and a run that starts removes the folders
of runs whose process is gone."""

import os
import signal
import subprocess
import sys
import time

from conftest import SAMPLES, ZUBCAL
from test_decode_process import left_behind

HANG = os.environ.get("ZUBCAL_HANG_PLUGIN")

BATCH = r"""
import sys, zubcal
zubcal.batch(sys.argv[1], jobs=3, plugin=sys.argv[2], timeout=60, progress=False)
"""

# Workers of a pool, each starting and stopping its decode process over and
# over, so that terminate()'s SIGTERM finds some of them in the middle of
# stopping it (as at exit), where a folder half removed once stayed.
POOL = r"""
import multiprocessing, sys, time, zubcal

def work(path):
    while True:
        zubcal.decode(path)
        zubcal._zubcal._stop_decoder()

if __name__ == "__main__":
    workers = [multiprocessing.get_context("spawn").Process(target=work, args=(sys.argv[1],))
               for _ in range(3)]
    for worker in workers:
        worker.start()
    time.sleep(float(sys.argv[2]))
    for worker in workers:
        worker.terminate()
    for worker in workers:
        worker.join()
"""


def runtime_env(folder):
    return dict(os.environ, XDG_RUNTIME_DIR=str(folder), TMPDIR=str(folder))


def started(folder, count=1):
    """Waits until `count` folders are in `folder` (a run's workers are up)."""
    deadline = time.monotonic() + 30
    while len(os.listdir(folder)) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    return os.listdir(folder)


def test_a_run_killed_leaves_nothing(tmp_path):
    lot = tmp_path / "lot"
    lot.mkdir()
    for i in range(6):
        os.link(os.path.join(SAMPLES, "dw_good.bin"), lot / "{}.bin".format(i))
    runs = [
        ("interpreter, kill -9", [sys.executable, "-c", BATCH, lot, HANG], signal.SIGKILL),
        ("interpreter, SIGTERM", [sys.executable, "-c", BATCH, lot, HANG], signal.SIGTERM),
        ("interpreter, SIGHUP", [sys.executable, "-c", BATCH, lot, HANG], signal.SIGHUP),
        ("zubcal batch, kill -9", [ZUBCAL, "batch", lot, "-j", "3", "--plugin", HANG,
                                   "--timeout", "60"], signal.SIGKILL),
    ]
    for name, command, sig in runs:
        runtime = tmp_path / name.replace(" ", "_").replace(",", "")
        runtime.mkdir()
        child = subprocess.Popen(list(map(os.fsdecode, command)), env=runtime_env(runtime),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert started(runtime), name
        child.send_signal(sig)
        child.wait(timeout=30)
        assert left_behind(runtime) == [], name


def test_processes_ended_by_terminate_leave_nothing(tmp_path):
    script = tmp_path / "pool.py"
    script.write_text(POOL)
    runtime = tmp_path / "runtime"
    runtime.mkdir()
    for wait in ("0.8", "1.1", "1.4"):
        done = subprocess.run([sys.executable, str(script), os.path.join(SAMPLES, "dw_good.bin"),
                               wait], env=runtime_env(runtime), cwd=tmp_path, timeout=60,
                              capture_output=True)
        assert done.returncode == 0, done.stderr.decode()
        assert left_behind(runtime) == [], wait


def test_a_run_that_starts_removes_the_folders_of_runs_that_are_gone(tmp_path):
    gone = subprocess.Popen(["true"])
    gone.wait()
    runtime = tmp_path / "runtime"
    runtime.mkdir()
    abandoned = ["zubcal_batch_{}_a1b2c3".format(gone.pid),
                 "zubcal_decode_{}_d4e5f6".format(gone.pid)]
    kept = ["zubcal_batch_{}_g7h8i9".format(os.getpid()), "zubcal_batch_x_j0k1l2", "other"]
    starts = [
        [ZUBCAL, "batch", SAMPLES, "-j", "1"],
        [sys.executable, "-c", "import sys, zubcal; zubcal.decode(sys.argv[1])",
         os.path.join(SAMPLES, "dw_good.bin")],
    ]
    for command in starts:
        for name in abandoned + kept:
            os.makedirs(runtime / name / "zubcal_device_m3n4o5", exist_ok=True)
        done = subprocess.run(command, env=runtime_env(runtime), capture_output=True)
        assert done.returncode in (0, 1), done.stderr.decode()
        assert sorted(os.listdir(runtime)) == sorted(kept), command[0]
