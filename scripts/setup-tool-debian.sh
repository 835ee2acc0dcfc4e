#!/usr/bin/env bash
# Installs what building and running zubcal and the plug-ins needs on
# Debian 12, and nothing else: no cross toolchain, browser, database server
# or test frameworks (scripts/setup-debian.sh installs those for the tests).
# Run as root (or through sudo). Safe to run again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

$SUDO apt-get update -q
# The compiler and the build; the plug-ins' liblog; the host library's
# headers (JSON, Boost's CRC for the image check, CLI11 for the options);
# cairo, zlib and DejaVu Sans for the pictures; libzip for bug report
# archives; SQLite, libpq (a PostgreSQL history is a client's, not a
# server's) and OpenSSL's libcrypto for the lot history.
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  android-liblog-dev nlohmann-json3-dev libboost-dev libcli11-dev \
  libcairo2-dev zlib1g-dev fonts-dejavu-core \
  libzip-dev \
  libsqlite3-dev libpq-dev libssl-dev
