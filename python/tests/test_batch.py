"""batch gives the tool's rows and statistics on a mixed lot, and Ctrl-C
ends it with nothing left behind."""

import csv
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import zubcal
from conftest import DESCRIPTIONS, SAMPLES, tool


DIGIT_SERIALS = ("00000000000000000000000000000007", "00000000000000000000000000000010")
# Manufacture dates as stored (year within the century, month, day), the
# text the plug-in writes ("20" and then the year) and the date it names.
DATES = (((5, 1, 9), "205/1/9", (2005, 1, 9)), ((0, 2, 3), "200/2/3", (2000, 2, 3)),
         ((99, 12, 31), "2099/12/31", (2099, 12, 31)), ((255, 1, 1), "20255/1/1", None))


@pytest.fixture
def mixed_lot(tmp_path, refusals):
    """Every sample, the refusals, images whose serials are all digits, a
    file of no image size, a folder, an empty file, a name that is not
    UTF-8 and one with a backslash."""
    lot = tmp_path / "lot"
    lot.mkdir()
    for path in os.listdir(SAMPLES):
        shutil.copy(os.path.join(SAMPLES, path), lot / path)
    for path in refusals:
        shutil.copy(path, lot / os.path.basename(path))
    description = json.load(open(os.path.join(DESCRIPTIONS, "dw_good.json")))
    for serial, month in zip(DIGIT_SERIALS, (5, 13)):  # the second's date is no date
        description["mnf"]["serialNumber"] = serial
        description["mnf"]["manufactureDate"] = {"year": 24, "month": month, "day": 17}
        (lot / "serial_{}.bin".format(serial[-2:])).write_bytes(zubcal.compose(description))
    for (year, month, day), _, _ in DATES:
        description["mnf"]["manufactureDate"] = {"year": year, "month": month, "day": day}
        (lot / "date_{}.bin".format(year)).write_bytes(zubcal.compose(description))
    (lot / "notes.txt").write_text("not an image\n")
    (lot / "large.bin").write_bytes(bytes(10000))  # larger than any image
    (lot / "empty.bin").write_bytes(b"")
    (lot / "sub").mkdir()
    shutil.copy(os.path.join(SAMPLES, "otp_good.bin"), lot / "sub" / "copy.bin")
    good = os.path.join(SAMPLES, "dw_good.bin")
    shutil.copy(good, os.path.join(os.fsencode(lot), b"ok_\xe9.bin"))
    shutil.copy(good, lot / "back\\slash.bin")
    return str(lot)


def test_rows_and_stats_equal_the_tools(mixed_lot, tmp_path):
    lot = zubcal.batch(mixed_lot, jobs=2, progress=False)
    stats_file = tmp_path / "stats.json"
    expected_csv = tool("batch", mixed_lot, "--csv", "-", "-j", "2", "--stats-json", stats_file)
    assert lot.csv == expected_csv.decode()
    assert lot.stats.to_json() + "\n" == stats_file.read_text()
    assert 0 < lot.stats.all_ok < lot.stats.images

    # The typed statistics hold what the JSON holds.
    document = json.loads(lot.stats.to_json())
    stats = lot.stats
    assert stats.files_of_no_image_size == document["filesOfNoImageSize"]["files"] > 0
    # Files as os.listdir gives them, as rows.file does; the JSON keeps the
    # tool's text.
    rows = lot.rows
    as_listed = dict(zip(rows.fileText, rows.file))
    repeats = [(r.plugin, r.serial, r.count, r.identical, r.files) for r in stats.repeated_serials]
    assert repeats == [(r["plugin"], r["serialNumber"], r["images"], r["identicalFiles"],
                        [as_listed[f] for f in r["files"]])
                       for r in document["repeatedSerials"]["list"]]
    assert {os.fsdecode(b"ok_\xe9.bin"), "back\\slash.bin"} <= {
        os.path.basename(f) for r in stats.repeated_serials for f in r.files}
    for kind, expected in zip(stats.kinds, document["kinds"]):
        outliers = expected["outliers"]
        assert (kind.outliers.images_beyond_3sigma, kind.outliers.beyond_3sigma_complete) == (
            outliers["imagesBeyond3Sigma"], outliers["beyond3SigmaComplete"])
        assert [(g.ratios, g.images, g.majority) for g in kind.golden_sets] == [
            ((g["rOverG"], g["bOverG"], g["grOverGb"]), g["images"], g["majority"])
            for g in expected["goldenSets"]["list"]]
        assert all(0 < len(g.files) <= g.images for g in kind.golden_sets)
        assert [g.files for g in kind.golden_sets if not g.majority] == [
            [as_listed[f] for f in g["files"]] for g in expected["goldenSets"]["list"]
            if not g["majority"]]
        for name, parameter in kind.parameters.items():
            held = expected["parameters"][name]
            assert parameter.beyond_3sigma_complete == held["beyond3Sigma"]["complete"], name
            outside = held.get("outsideLimits", {"images": 0, "list": []})  # none: no limits
            assert parameter.outside_files_complete == (
                len(outside["list"]) == outside["images"]), name
            assert parameter.outside_files == [as_listed[o["file"]] for o in outside["list"]]
            assert parameter.beyond_3sigma_files == [
                as_listed[o["file"]] for o in held["beyond3Sigma"]["list"]], name


def same_number(text, value):
    """Whether a CSV cell holds `value`: written as the shortest text of its
    single-precision value when it has one, of the double otherwise."""
    if text == "":
        return value is None or value != value
    return float(text) == value or (np.float32(text) == value)


def cell_holds(column, text, value):
    if column.endswith("Map") or column.endswith("Size") and column.startswith("pdaf"):
        width, height = value
        return text == ("" if width is None else "{}x{}".format(width, height))
    if value is None or value is pandas_na():
        return text == ""
    if isinstance(value, bool):
        return text == ("true" if value else "false")
    if isinstance(value, float):
        return same_number(text, value)
    if isinstance(value, int):
        return text == str(value)
    return text == value


def pandas_na():
    pandas = sys.modules.get("pandas")
    return pandas.NA if pandas else None


def test_rows_are_typed_and_hold_the_tools_values(mixed_lot):
    pandas = pytest.importorskip("pandas")
    lot = zubcal.batch(mixed_lot, jobs=2, progress=False)
    rows = lot.rows
    expected = list(csv.DictReader(io.StringIO(tool("batch", mixed_lot, "--csv", "-").decode())))
    assert len(rows) == len(expected)

    # Each column has its type whatever the lot holds.
    statuses = ["NOT_AVAILABLE", "OK", "CRC_FAILURE", "LIMIT_FAILURE", "UNKNOWN_FAILURE"]
    for column in ("file", "fileText", "plugin", "error", "serialNumber", "manufactureDate"):
        assert rows[column].dtype == "string", column
    for column in ("imageSize", "infPos", "macroPos", "wbUnitRGCode", "pdafMapWidth",
                   "pdafMapHeight", "dccMapWidth", "pdafGainSizeHeight"):
        assert rows[column].dtype == "Int64", column
    for column in ("rOverG", "lscCentre0", "wbRGLow", "dccMean"):
        assert rows[column].dtype == "float64", column
    for column in ("mnfStatus", "wbStatus", "afStatus", "lsStatus", "pdafStatus"):
        assert list(rows[column].cat.categories) == statuses, column
    assert rows.ok.dtype == bool and rows.image.dtype == bool

    # Every cell of the tool's CSV, from the frame's typed values.
    for row, cells in zip(rows.to_dict("records"), expected):
        for column, text in cells.items():
            if column == "file":
                value = row["fileText"]
            elif column.endswith("Map") or column in ("pdafGainSize", "pdafDccSize"):
                value = tuple(None if row[column + part] is pandas.NA else row[column + part]
                              for part in ("Width", "Height"))
            else:
                value = row[column]
                if value is pandas.NA or (isinstance(value, float) and value != value):
                    value = None
            assert cell_holds(column, text, value), (cells["file"], column, text, value)

    by_name = {os.path.basename(f): r for f, r in zip(rows.file, rows.to_dict("records"))}
    # A serial of digits stays text and keeps its zeros; a date is a date
    # beside the text stored, which may name none.
    serials = [by_name["serial_{}.bin".format(s[-2:])] for s in DIGIT_SERIALS]
    assert [r["serialNumber"] for r in serials] == list(DIGIT_SERIALS)
    assert [r["manufactureDate"] for r in serials] == ["2024/5/17", "2024/13/17"]
    assert serials[0]["manufactureDateAsDate"] == pandas.Timestamp(2024, 5, 17)
    assert serials[1]["manufactureDateAsDate"] is pandas.NaT
    assert rows.manufactureDateAsDate.dtype == "datetime64[ns]"
    for (year, _, _), text, named in DATES:
        row = by_name["date_{}.bin".format(year)]
        assert row["manufactureDate"] == text
        if named is None:
            assert row["manufactureDateAsDate"] is pandas.NaT, text
        else:
            assert row["manufactureDateAsDate"] == pandas.Timestamp(*named), text
    # Names as os.listdir gives them, which open() and decode() take back.
    names = set(os.listdir(mixed_lot)) - {"sub"}
    assert names <= set(by_name)
    latin1 = by_name[os.fsdecode(b"ok_\xe9.bin")]
    image = zubcal.decode(latin1["file"])
    assert image.ok and (image.file, image.file_text) == (latin1["file"], latin1["fileText"])
    assert zubcal.decode(by_name["back\\slash.bin"]["file"]).ok
    assert by_name[os.fsdecode(b"ok_\xe9.bin")]["fileText"].endswith("ok_\\xe9.bin")
    # A file of no image size is a row but no image: the yield is over images.
    assert [(by_name[n]["image"], by_name[n]["imageSize"]) for n in ("notes.txt", "large.bin")] == [
        (False, 13), (False, 10000)]
    assert rows.image.sum() == lot.stats.images == len(lot) < len(rows)
    assert rows[rows.image].ok.mean() == pytest.approx(lot.stats.yield_fraction)

    # A frame of one's own: changing it leaves the lot's rows as they were.
    rows.loc[0, "serialNumber"] = "changed"
    rows.drop(columns="plugin", inplace=True)
    assert lot.rows.serialNumber[0] != "changed" and "plugin" in lot.rows


def test_rows_without_pandas_are_typed_dicts(mixed_lot):
    script = r"""
import sys
sys.modules["pandas"] = None  # import pandas raises ImportError
import zubcal
rows = zubcal.batch(sys.argv[1], jobs=1, progress=False).rows
by_name = {r["fileText"].rsplit("/", 1)[-1]: r for r in rows}
r = by_name["serial_07.bin"]
print(r["serialNumber"], r["imageSize"], r["ok"], r["image"], r["pdafMapWidth"], r["lsStatus"],
      r["manufactureDateAsDate"])
n = by_name["notes.txt"]
print(n["imageSize"], n["image"], n["plugin"], n["lsStatus"], n["rOverG"])
"""
    done = subprocess.run([sys.executable, "-c", script, mixed_lot], capture_output=True)
    assert done.stderr == b""
    first, second = done.stdout.decode().splitlines()
    assert first.split()[:5] == [DIGIT_SERIALS[0], "5351", "True", "True"] + first.split()[4:5]
    assert first.split()[4].isdigit() and first.split()[5:] == ["OK", "2024-05-17"]
    assert second == "13 False None None None"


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


def test_3sigma_outliers_are_counted_exactly(tmp_path):
    """More units beyond 3 sigma than the single pass keeps: the tool gives a
    lower bound, the package every one, with the most extreme files."""
    description = json.load(open(os.path.join(DESCRIPTIONS, "dw_good.json")))
    images = {}
    for ratio in (0.578125, 0.6):
        description["wb"]["unit"]["rOverG"] = ratio
        images[ratio] = zubcal.compose(description)
    lot = tmp_path / "lot"
    lot.mkdir()
    beyond = range(0, 433, 13)  # 34 of 433: 3.4 sd above the mean
    for i in range(433):
        (lot / "unit_{:03}.bin".format(i)).write_bytes(images[0.6 if i in beyond else 0.578125])
    stats = zubcal.batch(str(lot), jobs=2, progress=False).stats
    held = json.loads(stats.to_json())["kinds"][0]["parameters"]["wbUnitRG"]["beyond3Sigma"]
    assert (held["images"], held["complete"]) == (32, False)
    kind = stats.kinds[0]
    unit = kind.parameters["wbUnitRG"]
    assert (unit.beyond_3sigma, len(unit.beyond_3sigma_files), unit.beyond_3sigma_complete) == (
        len(beyond), 32, False)
    assert set(unit.beyond_3sigma_files) < {str(lot / "unit_{:03}.bin".format(i)) for i in beyond}
    assert (kind.outliers.images_beyond_3sigma, kind.outliers.beyond_3sigma_complete) == (
        len(beyond), True)
    assert stats.outliers == kind.outliers and "or more" not in repr(kind.outliers)
    assert kind.parameters["lscCentre0"].beyond_3sigma == 0
