#!/usr/bin/env bash
# Saves the top of a small lot's report, as headless Chromium draws it, as
# docs/report-lot.png (the picture in the README). The lot is the one the
# browser test builds from the sample images.
#
#   bash scripts/report-screenshot.sh
#
# BUILD_DIR names the build to use (default build/default); zubcal and the
# samples are built in it first. Needs chromium, chromium-driver and
# python3-selenium (scripts/setup-debian.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/default}
cmake --build "$build" --target zubcal zub_cal_samples >/dev/null
/usr/bin/python3 tests/browser/report_in_browser.py "$build/tools/zubcal/zubcal" "$build/samples" \
  --screenshot docs/report-lot.png
echo "wrote docs/report-lot.png"
