#!/usr/bin/env bash
# Installs everything the build, the tools and the tests need on Debian 12.
# Run as root (or through sudo). Safe to run again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build git pkg-config clang clang-format libclang-rt-14-dev \
  libgtest-dev libgmock-dev libbenchmark-dev valgrind \
  android-liblog-dev libboost-dev nlohmann-json3-dev libcli11-dev libpng-dev
