#!/usr/bin/env bash
# Holds each plug-in's text + data, as the device loads it (aarch64, a
# stripped copy), at or under 16 KiB.
#
#   bash scripts/check-plugin-size.sh [PLUGIN_DIR]   (default build/aarch64/plugins)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/aarch64/plugins}
limit=16384

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
printf '%-30s %8s %8s %10s %8s\n' plug-in text data text+data limit
# The build lists its plug-ins beside their folder (name, file, size, folder).
for name in $(cut -f2 "$dir/../plugins.tsv"); do
  aarch64-linux-gnu-strip -o "$tmp/$name" "$dir/$name"
  read -r text data _ < <(aarch64-linux-gnu-size "$tmp/$name" | tail -n 1)
  total=$((text + data))
  printf '%-30s %8s %8s %10s %8s\n' "$name" "$text" "$data" "$total" "$limit"
  if [ "$total" -gt "$limit" ]; then
    echo "FAIL $name: text + data $total bytes, over $limit" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "plug-in size: every plug-in within 16 KiB of text + data"
