"""Bad inputs and misbehaving plug-ins raise exceptions with the tool's
words; the interpreter survives and the package prints nothing."""

import os
import subprocess
import sys

import pytest

import zubcal
from conftest import SAMPLES, ZUBCAL

CRASH = os.environ.get("ZUBCAL_CRASH_PLUGIN")
HANG = os.environ.get("ZUBCAL_HANG_PLUGIN")


def tool_error(*args):
    """The tool's error line without its 'zubcal: ' prefix."""
    done = subprocess.run([ZUBCAL, *args], capture_output=True)
    assert done.returncode == 2
    line = done.stderr.decode().strip()
    assert line.startswith("zubcal: ")
    return line[len("zubcal: "):]


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "x.bin"
    os.mkfifo(path)
    return str(path)


@pytest.fixture
def short_image(tmp_path):
    path = tmp_path / "short.bin"
    path.write_bytes(open(os.path.join(SAMPLES, "dw_good.bin"), "rb").read()[:-1])
    return str(path)


def test_bad_files_raise_with_the_tools_words(tmp_path, fifo, short_image, capfd):
    missing = str(tmp_path / "missing.bin")
    cases = [
        (missing, zubcal.FileError, OSError),
        (fifo, zubcal.FileError, OSError),
        (str(tmp_path), zubcal.FileError, OSError),
        (short_image, zubcal.ImageError, ValueError),
    ]
    for path, raised, base in cases:
        with pytest.raises(raised) as error:
            zubcal.decode(path)
        assert isinstance(error.value, base)
        assert str(error.value) == tool_error("decode", path), path
    assert capfd.readouterr() == ("", "")


def test_plugin_that_crashes_or_hangs_raises_and_the_interpreter_goes_on(capfd):
    good = os.path.join(SAMPLES, "dw_good.bin")
    with pytest.raises(zubcal.PluginCrashed) as crashed:
        zubcal.decode(good, plugin=CRASH)
    assert str(crashed.value) == tool_error("decode", good, "--plugin", CRASH)
    with pytest.raises(zubcal.PluginTimeout) as hung:
        zubcal.decode(good, plugin=HANG, timeout=0.5)
    assert str(hung.value) == tool_error("decode", good, "--plugin", HANG, "--timeout", "0.5")
    assert zubcal.decode(good).ok
    assert capfd.readouterr() == ("", "")


def test_a_plugin_name_that_is_none_is_refused():
    with pytest.raises(zubcal.ImageError) as error:
        zubcal.decode(os.path.join(SAMPLES, "dw_good.bin"), plugin="nope")
    assert "no such plug-in" in str(error.value)


def test_a_description_error_names_its_field():
    with pytest.raises(zubcal.DescriptionError) as error:
        zubcal.compose({"kind": "dw", "wb": {"golden": {"rOverG": "x"}}})
    assert str(error.value).startswith("/wb/golden/rOverG")
