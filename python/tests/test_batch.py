"""batch gives the tool's rows and statistics on a mixed lot, and Ctrl-C
ends it with nothing left behind."""

import csv
import io
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

import zubcal
from conftest import SAMPLES, tool


@pytest.fixture
def mixed_lot(tmp_path, refusals):
    """Every sample, the refusals, a file of no image size, a folder, an
    empty file and a name that is not UTF-8."""
    lot = tmp_path / "lot"
    lot.mkdir()
    for path in os.listdir(SAMPLES):
        shutil.copy(os.path.join(SAMPLES, path), lot / path)
    for path in refusals:
        shutil.copy(path, lot / os.path.basename(path))
    (lot / "notes.txt").write_text("not an image\n")
    (lot / "empty.bin").write_bytes(b"")
    (lot / "sub").mkdir()
    shutil.copy(os.path.join(SAMPLES, "otp_good.bin"), lot / "sub" / "copy.bin")
    shutil.copy(os.path.join(SAMPLES, "dw_good.bin"), os.path.join(os.fsencode(lot), b"ok_\xe9.bin"))
    return str(lot)


def test_rows_and_stats_equal_the_tools(mixed_lot, tmp_path):
    lot = zubcal.batch(mixed_lot, jobs=2, progress=False)
    stats_file = tmp_path / "stats.json"
    expected_csv = tool("batch", mixed_lot, "--csv", "-", "-j", "2", "--stats-json", stats_file)
    assert lot.csv == expected_csv.decode()
    assert lot.stats.to_json() + "\n" == stats_file.read_text()

    pandas = pytest.importorskip("pandas")
    expected = pandas.read_csv(io.StringIO(expected_csv.decode()))
    assert list(lot.rows.columns) == list(expected.columns)
    assert len(lot.rows) == len(expected)
    pandas.testing.assert_frame_equal(lot.rows, expected, check_dtype=False)
    assert 0 < lot.stats.all_ok < lot.stats.images


def test_progress_is_told(mixed_lot):
    told = []
    zubcal.batch(mixed_lot, jobs=1, progress=lambda done, total, bad: told.append((done, total)))
    assert told and told[-1][0] == told[-1][1]


INTERRUPTED = r"""
import os, sys, zubcal
try:
    zubcal.batch(sys.argv[1], jobs=2, plugin=sys.argv[2], timeout=60, progress=False)
except KeyboardInterrupt:
    pid = os.getpid()
    children = open("/proc/{0}/task/{0}/children".format(pid)).read().split()
    print("interrupted", children, flush=True)
"""


def test_ctrl_c_raises_keyboard_interrupt_and_leaves_nothing(tmp_path):
    hang = os.environ["ZUBCAL_HANG_PLUGIN"]
    lot = tmp_path / "lot"
    lot.mkdir()
    for i in range(4):
        shutil.copy(os.path.join(SAMPLES, "dw_good.bin"), lot / "{}.bin".format(i))
    runtime = tmp_path / "runtime"
    runtime.mkdir()
    env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), TMPDIR=str(runtime))
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, str(lot), hang],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    # The run folder appears once the workers start.
    deadline = time.monotonic() + 30
    while not os.listdir(runtime) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert os.listdir(runtime)
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=30)
    # Workers ended and reaped before the exception reached the caller.
    assert out.decode() == "interrupted []\n", err.decode()
    assert os.listdir(runtime) == []
