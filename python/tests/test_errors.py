"""Each kind of fault raises one exception, a subclass of Python's own with
its attributes set, in Python's words; arguments are checked as the tool
checks its options. The interpreter survives and the package prints
nothing."""

import errno
import os
import subprocess

import numpy as np
import pytest

import zubcal
from conftest import SAMPLES, ZUBCAL, tool

CRASH = os.environ.get("ZUBCAL_CRASH_PLUGIN")
HANG = os.environ.get("ZUBCAL_HANG_PLUGIN")
GOOD = os.path.join(SAMPLES, "dw_good.bin")
OTP = os.path.join(SAMPLES, "otp_good.bin")


def tool_error(*args):
    """The tool's error line without its 'zubcal: ' prefix."""
    done = subprocess.run([ZUBCAL, *args], capture_output=True)
    assert done.returncode == 2
    line = done.stderr.decode().strip()
    assert line.startswith("zubcal: ")
    return line[len("zubcal: "):]


def test_paths_that_cannot_be_read_raise_pythons_own(tmp_path, capfd):
    missing = str(tmp_path / "missing.bin")
    fifo = str(tmp_path / "x.bin")
    os.mkfifo(fifo)
    cases = [
        (missing, FileNotFoundError, errno.ENOENT),
        (str(tmp_path), IsADirectoryError, errno.EISDIR),
        (tmp_path, IsADirectoryError, errno.EISDIR),  # os.PathLike
    ]
    for path, raised, number in cases:
        for call in (zubcal.decode, zubcal.verify, zubcal.seal):
            with pytest.raises(raised) as error:
                call(path)
            assert (error.value.errno, error.value.filename) == (number, os.fspath(path))
            assert error.value.strerror == os.strerror(number)
    # A lot run gives a bad input its row and goes on, as the tool's; a
    # call that can give no lot raises.
    for inputs in (missing, [missing, str(tmp_path / "also_missing.bin")]):
        with pytest.raises(FileNotFoundError) as error:
            zubcal.batch(inputs)
        assert error.value.filename == missing
    lot = zubcal.batch([missing, GOOD], jobs=1, progress=False)
    assert lot.csv == tool("batch", missing, GOOD, "-j", "1", "--csv", "-").decode()
    assert [r.split(",")[3] for r in lot.csv.splitlines()[1:]] == [
        "cannot read: No such file or directory", ""]
    # A FIFO is never opened (it would wait for a writer).
    with pytest.raises(zubcal.FileError) as error:
        zubcal.decode(fifo)
    assert isinstance(error.value, OSError) and error.value.filename == fifo
    assert str(error.value) == fifo + ": is a FIFO, not an image file"
    assert capfd.readouterr() == ("", "")


def test_a_size_of_no_kind_is_an_image_error_however_it_comes(tmp_path):
    good = open(GOOD, "rb").read()
    short = tmp_path / "short.bin"
    short.write_bytes(good[:-1])
    chip = tmp_path / "chip.bin"
    chip.write_bytes(good + bytes(8192 - len(good)))
    cases = [
        (str(short), {}, "1 byte short of a dw image (5351)"),
        (good[:-1], {}, "1 byte short of a dw image (5351)"),
        (b"\0" * 6, {}, "name a plug-in with plugin=..."),
        (str(chip), {}, "give offset=... where the image starts (and plugin='dw' or 'otp')"),
        (bytes(8192), {}, "give offset=... where the image starts (and plugin='dw' or 'otp')"),
        (GOOD, {"offset": 5000}, "give length=..., or plugin='dw' or 'otp'"),
    ]
    for source, options, words in cases:
        with pytest.raises(zubcal.ImageError) as error:
            zubcal.decode(source, **options)
        assert isinstance(error.value, ValueError)
        assert words in str(error.value) and "--" not in str(error.value), str(error.value)
    with pytest.raises(zubcal.ImageError) as error:
        zubcal.seal(open(OTP, "rb").read(), plugin="dw")
    assert str(error.value) == ("-: 6027 bytes is not the size of a dw image (5351); "
                                "it is that of an otp image (6027)")


ARGUMENTS = [
    # (call, keyword arguments, exception, words of its message)
    (zubcal.decode, {"timeout": 0}, ValueError, "timeout must be from 0.001 to 86400 seconds"),
    (zubcal.decode, {"timeout": -1}, ValueError, "timeout must be from 0.001"),
    (zubcal.decode, {"timeout": float("nan")}, ValueError, "timeout must be from 0.001"),
    (zubcal.decode, {"timeout": "5"}, TypeError, "timeout must be a number of seconds, not str"),
    (zubcal.decode, {"offset": -1}, ValueError, "offset must be from 0 to 1048576 bytes, not -1"),
    (zubcal.decode, {"offset": 1.5}, TypeError, "offset must be an integer, not float"),
    (zubcal.decode, {"length": 0}, ValueError, "length must be from 1 to 1048576 bytes, not 0"),
    (zubcal.decode, {"debug": 1}, TypeError, "debug must be True or False, not int"),
    (zubcal.decode, {"plugin": "nope"}, ValueError, "plugin must be dw, otp, or the path"),
    (zubcal.decode, {"plugin": 3}, TypeError, "plugin must be a str or os.PathLike, not int"),
    (zubcal.verify, {"plugin": "x.so"}, ValueError, "plugin must be dw or otp, the kinds verify"),
    (zubcal.seal, {"plugin": "nope"}, ValueError, "plugin must be dw or otp, the kinds seal"),
    (zubcal.diff, {"timeout": 0}, ValueError, "timeout must be from 0.001"),
    (zubcal.batch, {"jobs": 1000}, ValueError, "jobs must be from 1 to 256, not 1000"),
    (zubcal.batch, {"jobs": -1}, ValueError, "jobs must be from 1 to 256, not -1"),
    (zubcal.batch, {"jobs": True}, TypeError, "jobs must be an integer, not bool"),
    (zubcal.batch, {"length": 0}, ValueError, "length must be from 1"),
    (zubcal.batch, {"timeout": 0}, ValueError, "timeout must be from 0.001"),
    (zubcal.batch, {"progress": "yes"}, TypeError, "progress must be True, False, None or a call"),
    (zubcal.batch, {"glob": 3}, TypeError, "glob must be a str or a list of str, not int"),
    (zubcal.batch, {"reload": "no"}, TypeError, "reload must be True or False, not str"),
]


def test_arguments_are_checked_as_the_tool_checks_its_options():
    for call, options, raised, words in ARGUMENTS:
        args = (GOOD, GOOD) if call is zubcal.diff else (GOOD,)
        with pytest.raises(raised) as error:
            call(*args, **options)
        assert type(error.value) is raised and words in str(error.value), (call, options)
    # Bytes are an image's contents everywhere; a batch takes paths.
    with pytest.raises(TypeError, match="inputs must be a path"):
        zubcal.batch(os.fsencode(SAMPLES))
    with pytest.raises(TypeError, match="image must be a path"):
        zubcal.decode(3)
    with pytest.raises(TypeError, match="description must be a dict or JSON text"):
        zubcal.compose(3)
    # Integers of numpy are integers.
    assert zubcal.decode(GOOD, offset=np.int64(0), length=np.uint16(5351)).ok


def test_an_image_given_in_the_wrong_form_is_told_so():
    data = open(GOOD, "rb").read()
    cases = [
        # (image, exception, words of its message)
        (os.fsencode(GOOD), zubcal.ImageError,
         "; these bytes name the file {}, and bytes are an image's contents".format(GOOD)),
        (np.zeros(669, dtype=np.int64), TypeError,
         "image must be bytes or an array of 8-bit unsigned integers (uint8), not ndarray of int64"),
        (np.zeros(5351, dtype=np.int8), TypeError, "not ndarray of int8"),
        (data.decode("latin-1"), ValueError,
         "image is a str of 5351 characters with a NUL, which no path holds"),
    ]
    for image, raised, words in cases:
        with pytest.raises(raised) as error:
            zubcal.decode(image)
        assert words in str(error.value) and len(str(error.value)) < 400, words
    assert zubcal.decode(np.frombuffer(data, dtype=np.uint8)).ok
    assert zubcal.decode(memoryview(data)).ok


def test_a_plugin_that_does_not_load_crashes_or_hangs_raises_and_the_interpreter_goes_on(capfd):
    with pytest.raises(zubcal.PluginError) as error:
        zubcal.decode(GOOD, plugin=GOOD)
    assert type(error.value) is zubcal.PluginError and "cannot load" in str(error.value)
    with pytest.raises(zubcal.PluginCrashed) as crashed:
        zubcal.decode(GOOD, plugin=CRASH)
    assert isinstance(crashed.value, zubcal.PluginError)
    assert str(crashed.value) == tool_error("decode", GOOD, "--plugin", CRASH)
    with pytest.raises(zubcal.PluginTimeout) as hung:
        zubcal.decode(GOOD, plugin=HANG, timeout=0.5)
    assert str(hung.value) == tool_error("decode", GOOD, "--plugin", HANG, "--timeout", "0.5")
    assert zubcal.decode(GOOD).ok
    assert capfd.readouterr() == ("", "")


def test_a_description_error_names_its_field():
    with pytest.raises(zubcal.DescriptionError) as error:
        zubcal.compose({"kind": "dw", "wb": {"golden": {"rOverG": "x"}}})
    assert str(error.value).startswith("/wb/golden/rOverG")
    with pytest.raises(zubcal.DescriptionError, match="not JSON"):
        zubcal.compose("{")
