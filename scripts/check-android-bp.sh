#!/usr/bin/env bash
# Checks Android.bp: it must be bpfmt-clean, and Debian's mini-soong must turn
# it into a Makefile that builds both plug-ins on Linux. The plug-ins built
# that way are then checked as ELF files and run through the native test
# programs in place of the CMake-built ones.
#
#   scripts/check-android-bp.sh [NATIVE_BUILD_DIR]    (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
native_build=${1:-build/default}
out=build/soong

echo "-- bpfmt"
diff=$(bpfmt -d Android.bp)
if [ -n "$diff" ]; then
  printf '%s\n' "$diff"
  echo "Android.bp is not bpfmt-clean; run: bpfmt -w Android.bp" >&2
  exit 1
fi
echo "Android.bp: bpfmt-clean"

echo "-- mini-soong"
# mini-soong reads ./Android.bp and builds in the directory it runs in, with
# paths relative to it: give it a tree of links to the sources.
rm -rf "$out"
mkdir -p "$out"
# The plug-ins' folders are the ones the CMake build lists.
for entry in Android.bp cmake include plugin_common platform $(cut -f4 "$native_build/plugins.tsv"); do
  ln -s "$PWD/$entry" "$out/$entry"
done
(cd "$out" && mini-soong Android.bp Makefile)

# Debian's Android libraries keep their headers under /usr/include/android
# and the libraries under the multiarch android/ folder.
android_libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/android

# mini-soong does not carry everything of Android.bp into the Makefile; what
# it drops is given here as the platform build would apply it:
#   export_include_dirs of a cc_defaults module  -> -Iinclude
#   liblog's headers and library                 -> -isystem, -L
#   cpp_std (it forces -std=c++11)                -> -std=c++17
#   -Werror (it filters it out of cflags)          -> -Werror
#   version_script                                 -> --version-script
#   the platform's refusal of undefined symbols    -> --no-undefined
make -C "$out" -j2 --no-print-directory \
  CPPFLAGS="-Iinclude -isystem /usr/include/android" \
  CFLAGS="-O2 -g -Werror" \
  CXXFLAGS="-std=c++17" \
  LDFLAGS="-L$android_libdir -Wl,--version-script=cmake/plugin_exports.map -Wl,--no-undefined -Wl,--as-needed"

echo "-- mini-soong plug-ins as ELF files"
# The plug-ins are the ones the CMake build lists.
bash scripts/check-plugin-elf.sh "$out" native "$native_build/plugins.tsv"

echo "-- native test programs against the mini-soong plug-ins"
# Every GoogleTest program that CTest runs with a plug-in directory and no
# fixture, run once more with the mini-soong directory in its place.
programs=$(ctest --test-dir "$native_build" --show-only=json-v1 | python3 -c '
import json, sys
seen = set()
for test in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    gtest = any(a.startswith("--gtest_filter=") for a in test["command"][1:])
    # A test that needs a fixture (a database server) runs under CTest alone.
    if "FIXTURES_REQUIRED" in props:
        continue
    if gtest and any(e.startswith("ZUB_CAL_PLUGIN_DIR=") for e in env):
        seen.add((test["command"][0], props.get("WORKING_DIRECTORY", ".")))
for program, workdir in sorted(seen):
    print(program + "\t" + workdir)
')
if [ -z "$programs" ]; then
  echo "no test program in $native_build runs the plug-ins" >&2
  exit 1
fi
while IFS=$'\t' read -r program workdir; do
  echo "$program"
  (cd "$workdir" && ZUB_CAL_PLUGIN_DIR="$OLDPWD/$out" LD_LIBRARY_PATH="$android_libdir" \
    "$program" --gtest_brief=1)
done <<<"$programs"
echo "Android.bp: mini-soong plug-ins pass the native test programs"
