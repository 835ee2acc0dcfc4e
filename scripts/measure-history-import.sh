#!/usr/bin/env bash
# Measures `zubcal batch --db` against `zubcal batch` on the same lot, on
# SQLite and on PostgreSQL (a throw-away server, scripts/postgres-test-server.sh).
#
# Writes a lot of COUNT images (10,000 by default: the good EEPROM and OTP
# samples, copied) to a temporary folder and stores it once in each history
# (not timed: that import also makes the schema). Then, five rounds over,
# times `batch`, `batch --db FILE` and `batch --db postgresql://...` one
# after another, each import a lot of its own name into the history that
# holds the earlier ones, as a factory's does. Prints the median of the
# rounds and each ratio to the plain batch (target: at most 1.25): on a
# shared machine the runs side by side see the same load.
#
#   BUILD_DIR=build/default bash scripts/measure-history-import.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
rounds=5
build=${BUILD_DIR:-build/default}
zubcal=$PWD/$build/tools/zubcal/zubcal
export ZUB_CAL_PLUGIN_DIR=$PWD/$build/plugins

work=$(mktemp -d)
server=$work/pg
cleanup() {
  bash scripts/postgres-test-server.sh stop "$server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

mkdir "$work/lot"
for ((i = 0; i < count; i++)); do
  if ((i % 2)); then s=dw_good; else s=otp_good; fi
  cp "$build/samples/$s.bin" "$(printf '%s/lot/%06d_%s.bin' "$work" "$i" "$s")"
done

bash scripts/postgres-test-server.sh start "$server"
pg="postgresql:///postgres?host=$server/socket&user=postgres"
psql -q "$pg" -c 'SELECT 1' >/dev/null

now() { date +%s%N; }
declare -A times
run() {
  local name=$1
  shift
  local t0 t1
  t0=$(now)
  "$@" >/dev/null || [[ $? == 1 ]]
  t1=$(now)
  times[$name]+="$(((t1 - t0) / 1000000)) "
}
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

"$zubcal" batch "$work/lot" -j2 --db "$work/h.db" --lot first >/dev/null || [[ $? == 1 ]]
"$zubcal" batch "$work/lot" -j2 --db "$pg" --lot first >/dev/null || [[ $? == 1 ]]
for ((r = 0; r < rounds; r++)); do
  run batch "$zubcal" batch "$work/lot" -j2
  run sqlite "$zubcal" batch "$work/lot" -j2 --db "$work/h.db" --lot "round-$r"
  run postgres "$zubcal" batch "$work/lot" -j2 --db "$pg" --lot "round-$r"
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A mid
for name in batch sqlite postgres; do mid[$name]=$(median "$name"); done
for name in batch sqlite postgres; do
  printf '%-9s %6d ms  %.2f x batch   (rounds: %s)\n' "$name" "${mid[$name]}" \
    "$(echo "${mid[$name]} / ${mid[batch]}" | bc -l)" "${times[$name]% }"
done
