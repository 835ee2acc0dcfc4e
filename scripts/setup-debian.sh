#!/usr/bin/env bash
# Installs everything the build, the tools and the tests need on Debian 12.
# Run as root (or through sudo). Safe to run again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The aarch64 build links against the arm64 builds of the same libraries.
$SUDO dpkg --add-architecture arm64
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build ccache git pkg-config clang clang-format clang-tidy libclang-rt-14-dev \
  libgtest-dev libgmock-dev libbenchmark-dev valgrind \
  android-liblog-dev libboost-dev nlohmann-json3-dev libcli11-dev libpng-dev \
  g++-aarch64-linux-gnu qemu-user \
  android-liblog-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libpng-dev:arm64 \
  blueprint-tools mini-soong dpkg-dev python3 less
# The pictures: cairo draws them, in DejaVu Sans.
$SUDO apt-get install -y -q --no-install-recommends libcairo2-dev fonts-dejavu-core libcairo2-dev:arm64
# Bug report archives (.zip) for zubcal logcat.
$SUDO apt-get install -y -q --no-install-recommends libzip-dev libzip-dev:arm64
# The report pages are checked in a real browser: headless Chromium driven
# through Selenium.
$SUDO apt-get install -y -q --no-install-recommends chromium chromium-driver python3-selenium
# The lot history: SQLite embedded, PostgreSQL shared (its client library,
# and the server the tests start), file hashes from OpenSSL's libcrypto.
# Debian's libpq-dev cannot sit beside its arm64 build, so the aarch64 build
# has SQLite alone.
$SUDO apt-get install -y -q --no-install-recommends \
  libsqlite3-dev sqlite3 libpq-dev postgresql libssl-dev libsqlite3-dev:arm64 libssl-dev:arm64
# The Python package: pybind11 and numpy to build it, pandas, tqdm and
# matplotlib for its richer forms and its example, pytest, venv, build,
# setuptools and wheel to test how a user installs it.
$SUDO apt-get install -y -q --no-install-recommends \
  pybind11-dev python3-dev python3-numpy python3-pandas python3-tqdm python3-matplotlib \
  python3-pytest python3-venv python3-build python3-setuptools python3-wheel python3-pip
