#!/usr/bin/env bash
# The Python package installed as a user installs it, with Debian's packages
# only: into a fresh virtual environment from python/ (pip, no build
# isolation), and as a wheel (python3 -m build) into another; each then
# imports zubcal and decodes an image. Both builds share one CMake build
# folder, so the project is compiled once (through ccache when there is one).
#
#   bash scripts/check-python-package.sh [BUILD_DIR]
#
# Given a Release build folder that already holds the module (the bench
# preset's, in the test command), the package is made from it and nothing
# is compiled again; the folder is set back to the system's Python after.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
reuse=${1:-}
cleanup() {
  rm -rf "$work" "$root/python/build" "$root"/python/*.egg-info
  if [ -n "$reuse" ]; then
    cmake -S "$root" -B "$reuse" -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
  fi
}
trap cleanup EXIT
if [ -n "$reuse" ]; then
  export ZUBCAL_BUILD_DIR=$(cd "$reuse" && pwd)
else
  export ZUBCAL_BUILD_DIR=$work/cmake
fi
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root
fi
python=/usr/bin/python3

check() {  # VENV: import zubcal there, away from the source tree, and decode
  (cd "$work" && "$1/bin/python" - "$root/samples/dw_good.json" <<'PY'
import sys, zubcal
image = zubcal.decode(zubcal.compose(open(sys.argv[1]).read()))
assert image.plugin == "dw" and image.ok, image
assert image.lsc.tables.shape == (4, 13, 17)
assert zubcal.__file__.startswith(sys.prefix), zubcal.__file__
print("zubcal", zubcal.__version__, "from", zubcal.__file__, ":", image)
PY
  )
}

"$python" -m venv --system-site-packages "$work/from-folder"
"$work/from-folder/bin/pip" install --quiet --no-build-isolation --no-deps "$root/python"
check "$work/from-folder"

(cd python && "$python" -m build --wheel --no-isolation --outdir "$work/dist" >/dev/null)
"$python" -m venv --system-site-packages "$work/from-wheel"
"$work/from-wheel/bin/pip" install --quiet --no-deps "$work"/dist/zubcal-*.whl
check "$work/from-wheel"
echo "the Python package installs from its folder and as a wheel"
