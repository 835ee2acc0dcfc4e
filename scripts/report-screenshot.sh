#!/usr/bin/env bash
# Saves the top of a small lot's report, as headless Chromium draws it, as
# docs/report-lot.png (the picture in docs/zubcal.md). The lot is the one the
# browser test builds from the sample images.
#
#   bash scripts/report-screenshot.sh
#
# LOT_DIR names the folder the lot is made in (a new one; default
# /srv/calibration/lots/L2612). BUILD_DIR names the build to use (default build/default); zubcal and the
# samples are built in it first. Needs chromium, chromium-driver and
# python3-selenium (scripts/setup-debian.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/default}
cmake --build "$build" --target zubcal zub_cal_samples >/dev/null
# The page's title names the lot and its folder: the lot is made where a
# factory keeps its lots, not in a temporary folder, and removed after.
lot=${LOT_DIR:-/srv/calibration/lots/L2612}
if [ -e "$lot" ]; then
  echo "$lot exists already; name another folder in LOT_DIR" >&2
  exit 2
fi
trap 'rm -rf "$lot"' EXIT
/usr/bin/python3 tests/browser/report_in_browser.py "$build/tools/zubcal/zubcal" "$build/samples" \
  --lot-dir "$lot" --screenshot docs/report-lot.png
echo "wrote docs/report-lot.png"
