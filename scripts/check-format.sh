#!/usr/bin/env bash
# Fails when a C or C++ file differs from what .clang-format asks for.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.c' '*.h' '*.cpp')
clang-format --dry-run --Werror $files
echo "formatting: clean"
