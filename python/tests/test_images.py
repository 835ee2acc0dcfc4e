"""verify, diff, compose, seal and describe give what the tool gives."""

import json
import os
import re

import numpy as np

import zubcal
from conftest import DESCRIPTIONS, SAMPLES, samples, tool, tool_json


def test_verify_equals_the_tools_check():
    for path in samples():
        check = zubcal.verify(path)
        assert check.to_dict() == tool_json("verify", path, "--json"), path
        assert check.status == zubcal.decode(path).status
        assert [b.word for b in check.blocks] == [b["word"] for b in check.to_dict()["blocks"]]


def test_diff_equals_the_tools_and_keeps_the_maps():
    a = os.path.join(SAMPLES, "dw_good.bin")
    b = os.path.join(SAMPLES, "dw_wb_off_limits.bin")
    found = zubcal.diff(a, b)
    assert found.to_dict() == tool_json("diff", a, b, "--json")
    assert not found.identical
    for m in found.maps:
        assert isinstance(m.difference, np.ndarray)
        assert m.differing == int(np.count_nonzero(m.difference))
    assert zubcal.diff(a, a).identical


def test_compose_and_seal_give_the_tools_bytes(tmp_path):
    for name in ("dw_good", "otp_good"):
        description = os.path.join(DESCRIPTIONS, name + ".json")
        text = open(description).read()
        composed = zubcal.compose(json.loads(text))
        assert composed == zubcal.compose(text)
        assert composed == tool("compose", description, "-o", "-")
        unsealed = zubcal.compose(text, seal=False)
        assert zubcal.seal(unsealed) == composed
        raw = tmp_path / (name + ".bin")
        raw.write_bytes(unsealed)
        assert zubcal.seal(str(raw)) == tool("seal", raw, "-o", "-")


def test_describe_gives_what_compose_turns_back_into_the_image(refusals):
    for path in samples() + refusals:
        description = zubcal.describe(path)
        assert description == tool_json("describe", path), path
        assert zubcal.compose(description) == open(path, "rb").read(), path


def test_stored_values_are_attributes():
    a = os.path.join(SAMPLES, "dw_good.bin")
    b = os.path.join(SAMPLES, "dw_wb_off_limits.bin")
    assert zubcal.verify(a).values == tool_json("verify", a, "--json")["values"]
    found = zubcal.diff(a, b)
    assert [(s.name, s.word, s.a, s.b, s.refused_a, s.refused_b) for s in found.stored] == [
        (s["value"], s["word"], s["a"], s["b"], s["refused"]["a"], s["refused"]["b"])
        for s in found.to_dict()["stored"]]
    assert found.stored and zubcal.diff(a, a).stored == []


def test_seal_check_lists_the_references_as_the_tool_does(tmp_path):
    for name in ("dw_good", "otp_good"):
        raw = tmp_path / (name + ".bin")
        raw.write_bytes(zubcal.compose(open(os.path.join(DESCRIPTIONS, name + ".json")).read(),
                                       seal=False))
        # "  info page 0 wb    0x0000  0xd102  does not match": block, was, now, verdict
        listed = re.findall(r"^  (.+?)\s+0x([0-9a-f]{4})\s+0x([0-9a-f]{4})\s+(.+)$",
                            tool("seal", raw, "--check").decode(), re.MULTILINE)
        found = zubcal.seal_check(str(raw))
        assert [(r.was, r.now, r.rewritten) for r in found] == [
            (int(was, 16), int(now, 16), verdict != "kept") for _, was, now, verdict in listed]
        assert not any(r.rewritten for r in zubcal.seal_check(zubcal.seal(str(raw))))
