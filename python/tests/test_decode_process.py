"""Decodes share one long-lived process per interpreter: each call's options
still hold, a crash or a hang replaces the process, a forked interpreter
starts its own, and nothing is left behind at exit or after Ctrl-C."""

import os
import signal
import subprocess
import sys
import time

import pytest

import zubcal
from conftest import SAMPLES, tool_json

CRASH = os.environ.get("ZUBCAL_CRASH_PLUGIN")
HANG = os.environ.get("ZUBCAL_HANG_PLUGIN")
PLUGINS = os.environ.get("ZUBCAL_PLUGINS", "")
GOOD = os.path.join(SAMPLES, "dw_good.bin")


def children(pid=None):
    """The processes a process (any of its threads) started."""
    pid = pid or os.getpid()
    found = []
    for task in os.listdir("/proc/{}/task".format(pid)):
        with open("/proc/{}/task/{}/children".format(pid, task)) as listed:
            found += [int(c) for c in listed.read().split()]
    return sorted(found)


@pytest.fixture
def own_folder(tmp_path, monkeypatch):
    """A decode process started afresh with its folder in tmp_path."""
    zubcal._zubcal._stop_decoder()
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path))
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    yield tmp_path
    zubcal._zubcal._stop_decoder()
    assert os.listdir(tmp_path) == []


def test_each_calls_options_hold_in_the_one_process(own_folder):
    dw_file = os.path.join(PLUGINS, "zub_dw9763_s5k3l6_eeprom.so")
    otp = os.path.join(SAMPLES, "otp_good.bin")
    calls = [
        ((GOOD,), {"debug": True}, ("--debug",)),
        ((GOOD,), {}, ()),
        ((otp,), {}, ()),
        ((GOOD,), {"plugin": dw_file, "debug": True}, ("--plugin", dw_file, "--debug")),
        ((otp,), {"debug": True}, ("--debug",)),
        ((GOOD,), {"plugin": "dw"}, ("--plugin", "dw")),
    ]
    started = None
    for args, options, flags in calls:
        image = zubcal.decode(*args, **options)
        assert image.to_dict() == tool_json("decode", *args, "--json", *flags), (args, options)
        started = started or children()
        assert children() == started and len(started) == 1
    assert len(os.listdir(own_folder)) == 1


def test_a_crash_or_a_hang_replaces_the_process(own_folder):
    zubcal.decode(GOOD)
    first = children()
    with pytest.raises(zubcal.PluginCrashed):
        zubcal.decode(GOOD, plugin=CRASH)
    assert children() == [] and os.listdir(own_folder) == []
    assert zubcal.decode(GOOD).ok
    second = children()
    assert len(second) == 1 and second != first
    with pytest.raises(zubcal.PluginTimeout):
        zubcal.decode(GOOD, plugin=HANG, timeout=0.3)
    assert children() == [] and os.listdir(own_folder) == []
    assert zubcal.decode(GOOD).ok


FORKED = r"""
import os, sys, zubcal
sys.path.insert(0, sys.argv[2])
from test_decode_process import children
zubcal.decode(sys.argv[1])
mine = children()
pid = os.fork()
if pid == 0:
    ok = zubcal.decode(sys.argv[1]).ok
    theirs = children()
    os._exit(0 if ok and len(theirs) == 1 and theirs != mine else 1)
_, status = os.waitpid(pid, 0)
print(status, zubcal.decode(sys.argv[1]).ok, children() == mine, len(mine), flush=True)
"""

INTERRUPTED = r"""
import os, sys, zubcal
sys.path.insert(0, sys.argv[3])
from test_decode_process import children
try:
    zubcal.decode(sys.argv[1], plugin=sys.argv[2], timeout=60)
except KeyboardInterrupt:
    print("interrupted", children(), flush=True)
"""


def run_python(script, *args, tmp):
    env = dict(os.environ, XDG_RUNTIME_DIR=str(tmp), TMPDIR=str(tmp))
    return subprocess.Popen([sys.executable, "-c", script, *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def left_behind(folder):
    """What is still in `folder` once a process that lost its caller has
    had time to remove its own folder."""
    deadline = time.monotonic() + 10
    while os.listdir(folder) and time.monotonic() < deadline:
        time.sleep(0.05)
    return os.listdir(folder)


def test_a_forked_interpreter_starts_its_own_and_nothing_is_left_at_exit(tmp_path):
    child = run_python(FORKED, GOOD, os.path.dirname(__file__), tmp=tmp_path)
    out, err = child.communicate(timeout=60)
    assert (out.decode(), err.decode()) == ("0 True True 1\n", "")
    assert left_behind(tmp_path) == []


def test_ctrl_c_stops_a_hung_decode_and_leaves_nothing(tmp_path):
    child = run_python(INTERRUPTED, GOOD, HANG, os.path.dirname(__file__), tmp=tmp_path)
    deadline = time.monotonic() + 30
    while not os.listdir(tmp_path) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=30)
    assert (out.decode(), err.decode()) == ("interrupted []\n", "")
    assert os.listdir(tmp_path) == []
