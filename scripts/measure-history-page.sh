#!/usr/bin/env bash
# The history page of a generated factory history (40 lots by default, two
# kinds of module: 32 charts), written to a temporary file, and what its
# bytes are spent on: pictures, tables, style, the rest.
#
#   BUILD_DIR=build/default bash scripts/measure-history-page.sh [LOTS]
set -euo pipefail
cd "$(dirname "$0")/.."
lots=${1:-40}
build=${BUILD_DIR:-build/default}
page=$(mktemp --suffix=.html)
trap 'rm -f "$page"' EXIT
"$build/tests/report/write_history_page" --generated "$lots" "$page"
