#!/bin/bash
# zubcal logcat against grep -F ZUB_CAL on a large bug-report log that is
# mostly other tags, and its memory on a stream.
#   bench/logcat_throughput.sh ZUBCAL [MEGABYTES]   (default 200)
set -euo pipefail
zubcal=$1
megabytes=${2:-200}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A bug report's head (its properties name the device), then other tags'
# lines, about 100 bytes each, with the four sample bug reports'
# calibration runs spread through them.
python3 - "$work/big.txt" "$megabytes" "$here"/samples/logs/*.txt <<'PY'
import sys
out, megabytes, logs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
cal = [l for f in logs for l in open(f, encoding='utf-8') if 'ZUB_CAL' in l]
noise = ''.join('12-18 08:53:%02d.%03d  1000  %5d  %5d I ActivityManager: Start proc %d:com.example.app%d/u0a%d\n'
                % (i % 60, i % 1000, 800 + i % 97, 900 + i % 89, i, i % 13, i % 7) for i in range(10000))
head = open(logs[0], encoding='utf-8').read().split('--------- beginning of main')[0]
with open(out, 'w') as f:
    f.write(head)
    written = len(head)
    while written < megabytes << 20:
        f.write(noise)
        f.writelines(cal)
        written += len(noise) + sum(map(len, cal))
PY
ls -l "$work/big.txt"
cat "$work/big.txt" > /dev/null  # into the page cache

best() {  # best of three wall-clock seconds of "$@"
    local b=
    for _ in 1 2 3; do
        local s e
        # Into a file: grep stops at the first match when it writes to /dev/null.
        s=$(date +%s.%N); "$@" > "$work/out" || true; e=$(date +%s.%N)
        b=$(python3 -c "import sys; t=$e-$s; print(t if '$b'=='' else min(t, float('$b')))")
    done
    echo "$b"
}
grep_s=$(best grep -F ZUB_CAL "$work/big.txt")
logcat_s=$(best "$zubcal" logcat "$work/big.txt")
echo "grep -F ZUB_CAL: ${grep_s} s"
echo "zubcal logcat:   ${logcat_s} s"
python3 -c "print('logcat speed / grep speed: %.2f' % ($grep_s / $logcat_s))"
/usr/bin/time -f 'stream: maximum resident set %M KB' \
    sh -c "cat '$work/big.txt' | '$zubcal' logcat - > /dev/null" || true
