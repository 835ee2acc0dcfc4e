"""A decode through the package equals the tool's, and its maps are the
record's values in their grid shapes."""

import os

import numpy as np
import pytest

import zubcal
from conftest import SAMPLES, samples, tool, tool_json


def test_every_sample_and_refusal_decodes_as_the_tool_does(refusals):
    for path in samples() + refusals:
        image = zubcal.decode(path)
        assert image.to_dict() == tool_json("decode", path, "--json"), path
        assert image.to_json() + "\n" == tool("decode", path, "--json").decode()


def test_bytes_decode_as_standard_input_does():
    path = os.path.join(SAMPLES, "otp_good.bin")
    data = open(path, "rb").read()
    as_array = np.frombuffer(data, dtype=np.uint8)
    for source in (data, bytearray(data), memoryview(data), as_array, as_array[::-1][::-1]):
        image = zubcal.decode(source)
        assert image.file == "-"
        assert image.plugin == "otp" and image.size == 6027
        assert image.to_dict()["status"] == zubcal.decode(path).to_dict()["status"]


def test_records_and_maps_hold_the_records_values():
    image = zubcal.decode(os.path.join(SAMPLES, "dw_good.bin"))
    document = image.to_dict()
    record = document["records"]
    assert image.plugin == "dw" and image.size == 5351
    assert image.status == document["status"] and image.ok
    assert image.mnf.serial_number == record["MnfData"]["serialNumber"]
    assert image.af.macro_pos == record["AFData"]["macroPos"]
    assert image.wb.r_over_g == pytest.approx(record["WBData"]["rOverG"], rel=1e-7)

    tables = image.lsc.tables
    assert tables.shape == (4, 13, 17) and tables.dtype == np.float32
    assert not tables.flags.writeable
    expected = np.array(record["LSCData"]["gainTables"], dtype=np.float32).reshape(4, 13, 17)
    np.testing.assert_array_equal(tables, expected)

    pdaf = image.pdaf
    for array, key, shape in ((pdaf.left_gain, "leftGainMap", (pdaf.map_height, pdaf.map_width)),
                              (pdaf.right_gain, "rightGainMap", (pdaf.map_height, pdaf.map_width)),
                              (pdaf.dcc, "dccMap", (pdaf.dcc_height, pdaf.dcc_width))):
        assert array.shape == shape and array.dtype == np.uint16
        np.testing.assert_array_equal(array.ravel(), record["PDAFData"][key])


def test_arrays_outlive_the_image():
    tables = zubcal.decode(os.path.join(SAMPLES, "dw_good.bin")).lsc.tables
    import gc
    gc.collect()
    assert float(tables.sum()) > 0


def test_log_lines_are_the_plugins():
    path = os.path.join(SAMPLES, "dw_lsc_crc_broken.bin")
    image = zubcal.decode(path)
    logged = tool_json("decode", path, "--json")["log"]
    assert len(image.log) == len(logged) > 0
    assert [(l.priority, l.function, l.line, l.message) for l in image.log] == [
        (l["priority"], l["function"], l["line"], l["message"]) for l in logged]
    assert not image.ok and image.status["lsStatus"] == "CRC_FAILURE"


def test_version_is_the_tools():
    assert tool("--version").decode().split() == ["zubcal", zubcal.__version__]


def test_a_refused_block_has_no_record(refusals):
    """A record whose decoder refused its block holds zeros, not values."""
    for path in samples() + refusals:
        image = zubcal.decode(path)
        for record, word in (("mnf", "mnfStatus"), ("wb", "wbStatus"), ("af", "afStatus"),
                             ("lsc", "lsStatus"), ("pdaf", "pdafStatus")):
            held = getattr(image, record)
            assert (held is not None) == (image.status[word] == "OK"), (path, record)
            if held is not None and record != "mnf":
                assert held.data_valid == 1, (path, record)
