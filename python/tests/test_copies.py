"""Results pickle and copy whole, so that they cross process pools, and
show what they are in their repr."""

import copy
import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import zubcal
from conftest import SAMPLES, samples

GOOD = os.path.join(SAMPLES, "dw_good.bin")
BROKEN = os.path.join(SAMPLES, "dw_lsc_crc_broken.bin")


def copies(value):
    return [pickle.loads(pickle.dumps(value)), copy.deepcopy(value), copy.copy(value)]


def test_every_result_pickles_and_copies_whole(tmp_path):
    lot = zubcal.batch(SAMPLES, jobs=1, progress=False)
    results = [zubcal.decode(p) for p in samples()] + [
        zubcal.verify(GOOD), zubcal.verify(BROKEN), zubcal.diff(GOOD, BROKEN),
        zubcal.diff(GOOD, GOOD), lot.stats]
    for result in results:
        for copied in copies(result):
            assert type(copied) is type(result) and copied.to_json() == result.to_json()
            assert repr(copied) == repr(result) and copied == result
    assert results[0] != results[1] and zubcal.verify(GOOD) != zubcal.verify(BROKEN)
    for copied in copies(lot):
        assert copied == lot and copied.csv == lot.csv and len(copied) == len(lot)
        assert copied.stats.to_json() == lot.stats.to_json()
        assert str(copied.stats) == str(lot.stats)
    image = zubcal.decode(GOOD)
    for record in (image.mnf, image.wb, image.af, image.lsc, image.pdaf, image.log[0]):
        for copied in copies(record):
            assert repr(copied) == repr(record) and copied == record
    for copied in copies(image):
        np.testing.assert_array_equal(copied.lsc.tables, image.lsc.tables)
        np.testing.assert_array_equal(copied.pdaf.dcc, image.pdaf.dcc)
        assert copied.status == image.status and copied.mnf.serial_number == image.mnf.serial_number
        assert [l.text for l in copied.log] == [l.text for l in image.log]
    for copied in copies(zubcal.diff(GOOD, BROKEN)):
        assert [m.max_abs for m in copied.maps] == [m.max_abs for m in zubcal.diff(GOOD, BROKEN).maps]


POOL = r"""
import multiprocessing, sys, zubcal
if __name__ == "__main__":
    files = sys.argv[1:]
    for method in ("fork", "forkserver", "spawn"):
        with multiprocessing.get_context(method).Pool(2) as pool:
            images = pool.map(zubcal.decode, files)
            checks = pool.map(zubcal.verify, files)
        assert [i.to_json() for i in images] == [zubcal.decode(f).to_json() for f in files]
        assert [c.status for c in checks] == [i.status for i in images]
        print(method, len(images))
"""


def test_a_process_pool_maps_decode_over_files(tmp_path):
    script = tmp_path / "pool.py"
    script.write_text(POOL)
    done = subprocess.run([sys.executable, str(script), *samples()], capture_output=True,
                          cwd=tmp_path, timeout=120)
    assert done.stderr.decode() == ""
    count = len(samples())
    assert done.stdout.decode().split() == ["fork", str(count), "forkserver", str(count),
                                            "spawn", str(count)]


def test_reprs_say_what_a_result_is():
    name = os.fsdecode(GOOD)
    assert repr(zubcal.decode(GOOD)) == "Image(plugin='dw', file={!r}, all OK)".format(name)
    assert repr(zubcal.decode(BROKEN)).endswith(", lsStatus CRC_FAILURE)")
    assert repr(zubcal.verify(BROKEN)) == "Check(plugin='dw', file={!r}, lsStatus CRC_FAILURE)".format(
        os.fsdecode(BROKEN))
    assert repr(zubcal.diff(GOOD, GOOD)).endswith(", identical)")
    image = zubcal.decode(GOOD)
    assert repr(image.af) == "Af(inf_pos={}, macro_pos={})".format(image.af.inf_pos,
                                                                   image.af.macro_pos)
    assert repr(image.mnf).startswith("Mnf(serial_number='4b3c2d1e0f5a6978")
    lot = zubcal.batch(SAMPLES, jobs=1, progress=False)
    assert repr(lot) == "Lot(images={}, all_ok={}, errors=0)".format(lot.stats.images,
                                                                     lot.stats.all_ok)


@pytest.fixture(scope="module")
def results_and_parts():
    """Every kind of result, and of the parts results are made of."""
    check = zubcal.verify(os.path.join(SAMPLES, "dw_wb_off_limits.bin"))
    found = zubcal.diff(GOOD, os.path.join(SAMPLES, "otp_good.bin"))
    stats = zubcal.batch(SAMPLES, jobs=1, progress=False).stats
    kind = stats.kinds[0]
    image = zubcal.decode(GOOD)
    results = [image, image.mnf, image.wb, image.af, image.lsc, image.pdaf, image.log[0], check,
               found, stats]
    parts = [check.blocks[0], check.blocks[0].crcs[0], check.blocks[1].tests[0], found.fields[0],
             found.maps[0], found.stored[0], kind, kind.outliers, kind.golden_sets[0],
             next(iter(kind.parameters.values())), stats.blocks[0], stats.repeated_serials[0],
             zubcal.seal_check(GOOD)[0]]
    return results, parts


def test_every_result_and_its_parts_name_themselves(results_and_parts):
    results, parts = results_and_parts
    for part in results + parts:
        assert repr(part).startswith(type(part).__name__ + "("), repr(part)


def test_the_parts_of_a_result_copy_on_their_own_and_equal_their_copies(results_and_parts):
    _, parts = results_and_parts
    for part in parts:
        for copied in copies(part):
            assert type(copied) is type(part) and copied == part, repr(part)
            assert repr(copied) == repr(part)
    check = zubcal.verify(GOOD)
    assert check.blocks[0] != check.blocks[1] and check.blocks[0] != "mnfStatus"
