#!/usr/bin/env python3
"""Writes a lot of composed dw images with spread white balance and shading."""
import argparse
import json
import pathlib
import random

import zubcal

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("description", help="a compose description, e.g. samples/dw_good.json")
parser.add_argument("count", type=int)
parser.add_argument("folder")
args = parser.parse_args()

base = json.loads(pathlib.Path(args.description).read_text())
folder = pathlib.Path(args.folder)
folder.mkdir(parents=True, exist_ok=True)
rng = random.Random(1)  # the same lot every time
for i in range(args.count):
    d = json.loads(json.dumps(base))
    d["mnf"]["serialNumber"] = f"{i:032x}"
    d["wb"]["unit"]["rOverG"] += rng.gauss(0, 0.02)
    d["wb"]["unit"]["bOverG"] += rng.gauss(0, 0.015)
    corners = base["lsc"]["radial"]["corner"]
    d["lsc"]["radial"]["corner"] = [c + int(rng.gauss(0, 60)) for c in corners]
    (folder / f"dw_{i:04d}.bin").write_bytes(zubcal.compose(d))
