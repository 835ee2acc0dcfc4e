"""What the package's tests share: the zubcal tool of the same build (the
results are held against its own), the sample images, the misbehaving
plug-ins, and a few refusals made from the samples."""

import json
import os
import subprocess

import pytest

ZUBCAL = os.environ.get("ZUBCAL", "zubcal")
SAMPLES = os.environ.get("ZUBCAL_SAMPLES", "")
DESCRIPTIONS = os.environ.get("ZUBCAL_DESCRIPTIONS", "")


def tool(*args, check_exit=(0, 1)):
    """Runs the tool; returns its standard output."""
    done = subprocess.run([ZUBCAL, *map(os.fsdecode, args)], capture_output=True)
    assert done.returncode in check_exit, done.stderr.decode(errors="replace")
    return done.stdout


def tool_json(*args):
    return json.loads(tool(*args))


def samples():
    return sorted(os.path.join(SAMPLES, n) for n in os.listdir(SAMPLES) if n.endswith(".bin"))


@pytest.fixture(scope="session")
def refusals(tmp_path_factory):
    """Images the plug-ins refuse in other ways than the samples: a broken
    CRC in every block, a truncated OTP page area, an all-0xff chip."""
    folder = tmp_path_factory.mktemp("refusals")
    good_dw = open(os.path.join(SAMPLES, "dw_good.bin"), "rb").read()
    good_otp = open(os.path.join(SAMPLES, "otp_good.bin"), "rb").read()
    images = {
        "dw_every_byte_flipped.bin": bytes(b ^ 0xFF for b in good_dw),
        "dw_zeros.bin": bytes(len(good_dw)),
        "otp_ff.bin": b"\xff" * len(good_otp),
        "otp_first_half_cleared.bin": bytes(len(good_otp) // 2) + good_otp[len(good_otp) // 2:],
    }
    paths = []
    for name, data in images.items():
        path = folder / name
        path.write_bytes(data)
        paths.append(str(path))
    return paths
