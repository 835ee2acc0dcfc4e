#!/usr/bin/env python3
"""Lot analysis: a folder of calibration images as a table and one picture.

Decodes the lot with zubcal's worker pool, takes its rows into pandas, and
draws the lens-shading mean map (per channel, over the images whose shading
block is good) and the white-balance unit ratios against the window each
image carries.
"""
import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")  # no display on a bench or build machine
import matplotlib.pyplot as plt
import numpy as np
import zubcal


def lsc_mean(rows, plugin):
    """The lens-shading tables averaged over the images of one plug-in."""
    files = rows[(rows.plugin == plugin) & (rows.lsStatus == "OK")].file
    tables = [zubcal.decode(f).lsc.tables for f in files]
    return np.mean(tables, axis=0), len(tables)


def draw_wb(ax, rows):
    for plugin, group in rows.groupby("plugin"):
        ok = group.wbStatus == "OK"
        ax.scatter(group.wbUnitRG[ok], group.wbUnitBG[ok], s=8, label=f"{plugin} OK")
        ax.scatter(group.wbUnitRG[~ok], group.wbUnitBG[~ok], s=14, marker="x",
                   label=f"{plugin} failed")
        # Each image carries its own window; a lot usually shares one.
        windows = group[["wbRGLow", "wbRGHigh", "wbBGLow", "wbBGHigh"]].dropna().drop_duplicates()
        for rg_low, rg_high, bg_low, bg_high in windows.itertuples(index=False):
            ax.add_patch(plt.Rectangle((rg_low, bg_low), rg_high - rg_low, bg_high - bg_low,
                                       fill=False, linestyle="--", color="grey"))
    ax.set_xlabel("wbUnitRG")
    ax.set_ylabel("wbUnitBG")
    ax.set_title("WB unit ratios and their windows")
    ax.legend(fontsize="small")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("lot", help="folder of calibration images")
    parser.add_argument("png", help="picture to write")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="workers (default 2)")
    parser.add_argument("--plugin",
                        help="plug-in whose shading to average (default: the most common)")
    args = parser.parse_args()

    lot = zubcal.batch(args.lot, jobs=args.jobs)
    rows = lot.rows
    print(f"{len(lot)} images in {len(rows)} files, yield {lot.stats.yield_fraction:.1%}")
    print(rows.groupby("plugin")[["wbUnitRG", "wbUnitBG", "lscCentre0"]].describe().T)

    plugin = args.plugin or rows.plugin.mode()[0]
    mean, count = lsc_mean(rows, plugin)
    fig = plt.figure(figsize=(11, 4.5), layout="constrained")
    grid = fig.add_gridspec(2, 4)
    for channel in range(mean.shape[0]):
        ax = fig.add_subplot(grid[channel // 2, channel % 2])
        shown = ax.imshow(mean[channel], cmap="viridis")
        ax.set_title(f"LSC mean, channel {channel}", fontsize="small")
        ax.set_xticks([])
        ax.set_yticks([])
        fig.colorbar(shown, ax=ax, shrink=0.8)
    draw_wb(fig.add_subplot(grid[:, 2:]), rows)
    name = pathlib.Path(args.lot).name
    fig.suptitle(f"{name}: {len(lot)} images, LSC over {count} {plugin} images")
    fig.savefig(args.png, dpi=80)


if __name__ == "__main__":
    main()
