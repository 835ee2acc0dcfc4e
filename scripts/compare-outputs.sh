#!/usr/bin/env bash
# Compares every output of two builds of zubcal and of the Python package,
# byte for byte: the proof that a change to the host code changed no output.
#
#   bash scripts/compare-outputs.sh BEFORE_DIR build/bench [COUNT]
#   bash scripts/compare-outputs.sh --copy BUILD_DIR BEFORE_DIR
#
# Each side is a build folder (the bench or default preset, with zubcal and
# the Python package built) or a folder made from one by --copy, which keeps
# what the comparison runs when the build folder changes: `zubcal`, the
# `plugins/` folder it loads, `plugins.tsv`, `batch_images` (the bench
# preset's) and the assembled Python package `python/zubcal/`. So: --copy a
# build of the code before a change once, then compare each build of the
# change against it (about half a minute). Exits 0 saying "every output is
# the same", or 1 naming the first output that differs and its first
# differing lines. KEEP_OUTPUTS=DIR keeps both sides' outputs of every case
# in DIR (DIR/before/CASE, DIR/after/CASE). The package runs on Debian's
# /usr/bin/python3, with its numpy and pandas.
#
# The inputs are made once, by the BEFORE side (its batch_images and its
# Python package's compose), and read by both: the samples (composed from
# samples/*.json), whole-chip dumps holding them, files of no image size;
# a mixed lot of COUNT images of each kind (1,500 by default) of which about
# one in seven has a byte changed (a CRC failure, a value off its limits or
# none), one in fifty is a copy of another (a repeated serial number), and a
# few are of no image size; a folder of odd inputs (a FIFO, a dangling link,
# a name that is not UTF-8, a link looping back); twelve small lots whose
# white balance, AF and shading spread and drift from lot to lot (one lot
# shifted, for the control charts to flag); the sample device logs and
# messier ones (forms mixed, other tags, a lower-case tag, logd's chatty
# lines, cut lines, UTF-16, a bug report archive, a capture ending
# mid-decode).
#
# Compared, each output as its own case: every subcommand's and
# history subcommand's help, decode (tables, -v, --json, --plugin, --offset,
# standard input, --keep-dumps' files), verify, compose (-o, --no-seal, -,
# refused descriptions), seal (-o, --check, in place, standard input, damaged
# images, a chip dump), describe, plot (PNG and SVG pictures, both scales),
# batch (text, CSV, JSON lines, --stats-json, --reload, --glob, --plugin with
# --offset, odd inputs), diff (text and JSON, every pair of samples), report
# (one image, two, a lot, a lot of one kind, --lot), logcat (each log plain
# and --json, a stream on standard input, --fleet as text, JSON and HTML), a
# SQLite lot history built on each side by batch --db and report --db (the
# mixed lot, the spread lots, a copy of a lot, a --replace) with every history
# command in text and JSON (lots, serial, repeats, trend of one parameter and
# --all with each option) and the history page, the history's own contents
# (every table, as SQL); the same on PostgreSQL where Debian's server is
# installed (a throw-away one, scripts/postgres-test-server.sh; its tables'
# rows sorted, as a server returns them in no fixed order); and the Python
# package's results (reprs, to_json, every attribute and array, lot.csv,
# lot.stats, lot.rows as a frame and as dicts, the messages of its
# exceptions). For each command the exit status, standard output, standard
# error and every file it wrote are compared.
#
# Masked, on both sides alike, and only these:
#   - the temporary folder's name (WORK) and each side's folder in it (SIDE):
#     they differ from run to run and from side to side;
#   - a date and time on the day the comparison runs (TIME): the report's
#     time of the run and the history's import time (`imported` in history
#     lots and its JSON, `imported_at` in its tables); the dates the inputs
#     give (the lots' are of 2019, the logs' of their capture) stay;
#   - the history itself is compared as its tables' contents (SQL text), not
#     as a SQLite file, whose pages may lie differently for the same rows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
python=/usr/bin/python3

# side_copy FROM TO: the files a side runs, from a build folder or a side
# folder, into TO.
side_copy() {
  local from=$1 to=$2
  mkdir -p "$to/python"
  if [[ -x $from/tools/zubcal/zubcal ]]; then
    cp "$from/tools/zubcal/zubcal" "$to/zubcal"
    if [[ -x $from/bench/batch_images ]]; then
      cp "$from/bench/batch_images" "$to/batch_images"
    fi
  elif [[ -x $from/zubcal ]]; then
    cp "$from/zubcal" "$to/zubcal"
    if [[ -x $from/batch_images ]]; then
      cp "$from/batch_images" "$to/batch_images"
    fi
  else
    echo "compare-outputs: $from holds no zubcal (a build folder or one made by --copy)" >&2
    return 1
  fi
  if [[ ! -d $from/python/zubcal/plugins ]]; then
    echo "compare-outputs: $from holds no built Python package (python/zubcal/)" >&2
    return 1
  fi
  cp -r "$from/plugins" "$from/plugins.tsv" "$to/"
  cp -r "$from/python/zubcal" "$to/python/"
}

if [[ ${1:-} == --copy ]]; then
  build=${2:?--copy BUILD_DIR DIR}
  target=${3:?--copy BUILD_DIR DIR}
  if [[ -e $target ]]; then
    echo "compare-outputs: $target exists already" >&2
    exit 2
  fi
  # Written whole or not at all: a folder beside the target, renamed at the end.
  partial=$(mktemp -d "$(dirname "$target")/.$(basename "$target").XXXXXX")
  trap 'rm -rf "$partial"' EXIT
  side_copy "$build" "$partial"
  chmod 755 "$partial"
  mv "$partial" "$target"
  echo "copied $build to $target"
  exit 0
fi

before_dir=${1:?BEFORE_DIR AFTER_DIR [COUNT]}
after_dir=${2:?BEFORE_DIR AFTER_DIR [COUNT]}
count=${3:-1500}

work=$(mktemp -d)
# The PostgreSQL server's programs, as scripts/postgres-test-server.sh finds them.
pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
cleanup() {
  if [[ -e $work/pg ]]; then
    bash "$root/scripts/postgres-test-server.sh" stop "$work/pg" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
before=$work/before
after=$work/after
side_copy "$before_dir" "$before"
side_copy "$after_dir" "$after"
images=$before/batch_images
[[ -x $images ]] || images=$after/batch_images
if [[ ! -x $images ]]; then
  echo "compare-outputs: neither side has batch_images (build the bench preset)" >&2
  exit 2
fi
# The day (UTC and local) the run starts: times on it are the run's own.
days=("$(date -u +%F)" "$(date +%F)")

in=$work/in
mkdir -p "$in/samples" "$in/lot" "$in/odd" "$in/spread" "$in/logs" "$in/fleet" "$work/out"

# --- inputs ----------------------------------------------------------------

for description in samples/*.json; do
  name=$(basename "$description" .json)
  ZUB_CAL_PLUGIN_DIR=$before/plugins "$before/zubcal" compose "$description" \
    -o "$in/samples/$name.bin" >/dev/null
done
samples=("$in"/samples/*.bin)

# Every kind the build lists (name, file, image size, folder).
while IFS=$'\t' read -r kind _; do
  "$images" make "$kind" "$count" "$in/lot" >/dev/null
done <"$before/plugins.tsv"
"$python" - "$in" "$root/samples" <<'EOF'
import os, random, sys
inputs, descriptions = sys.argv[1:3]
lot = os.path.join(inputs, 'lot')
rng = random.Random(20)
names = sorted(os.listdir(lot))
for i, name in enumerate(names):
    path = os.path.join(lot, name)
    data = bytearray(open(path, 'rb').read())
    if i % 7 == 3:
        at = rng.randrange(len(data))
        data[at] ^= 1 << rng.randrange(8)
        open(path, 'wb').write(data)
    if i % 50 == 11:
        open(os.path.join(lot, 'copy_' + name), 'wb').write(data)
open(os.path.join(lot, 'empty.bin'), 'wb').close()
open(os.path.join(lot, 'short.bin'), 'wb').write(bytes(100))

# Whole-chip dumps (8 KiB, an image at 0 and at 1024) and files that are
# no image: the refusals name what they look like.
samples = os.path.join(inputs, 'samples')
dw = open(os.path.join(samples, 'dw_good.bin'), 'rb').read()
otp = open(os.path.join(samples, 'otp_good.bin'), 'rb').read()
open(os.path.join(inputs, 'chip_dw.bin'), 'wb').write(dw + bytes(8192 - len(dw)))
open(os.path.join(inputs, 'chip_otp.bin'), 'wb').write(
    b'\xff' * 1024 + otp + b'\xff' * (8192 - 1024 - len(otp)))
open(os.path.join(inputs, 'picture.png'), 'wb').write(b'\x89PNG\r\n\x1a\n' + bytes(5343))
open(os.path.join(inputs, 'one_short.bin'), 'wb').write(dw[:-1])

# Odd inputs for a batch: a non-UTF-8 name, a folder below, and (made by
# the shell) a FIFO, a dangling link and a link looping back.
odd = os.path.join(inputs, 'odd')
open(os.fsencode(os.path.join(odd, 'ok_')) + b'\xe9.bin', 'wb').write(dw)
os.mkdir(os.path.join(odd, 'sub'))
open(os.path.join(odd, 'sub', 'otp.bin'), 'wb').write(otp)
open(os.path.join(odd, 'sub', 'notes.txt'), 'w').write('not an image\n')
EOF
mkfifo "$in/odd/fifo.bin"
ln -s nowhere.bin "$in/odd/dangling.bin"
ln -s .. "$in/odd/sub/up"

# Twelve lots of both kinds whose values spread within a lot and drift
# from lot to lot, composed by the BEFORE side's package; lot 9 is shifted
# for the control charts to flag, and a few images per lot have their AF
# codes swapped or their white balance off its window.
PYTHONPATH=$before/python "$python" - "$in/spread" "$root/samples" <<'EOF'
import copy, json, os, random, sys
import zubcal
folder, descriptions = sys.argv[1:3]
dw = json.load(open(os.path.join(descriptions, 'dw_good.json')))
otp = json.load(open(os.path.join(descriptions, 'otp_good.json')))
rng = random.Random(31)
for lot in range(12):
    where = os.path.join(folder, 'lot%02d' % lot)
    os.mkdir(where)
    shift = rng.gauss(0, 0.004) + (0.03 if lot == 9 else 0)
    for i in range(60 + 7 * lot):
        d = copy.deepcopy(dw)
        d['mnf']['serialNumber'] = '%08x%024x' % (lot, i)
        unit = d['wb']['unit']
        unit['rOverG'] += shift + rng.gauss(0, 0.012)
        unit['bOverG'] += rng.gauss(0, 0.01) - shift / 2
        if i % 23 == 5:
            unit['rOverG'] += 0.2
        inf, macro = 312 + int(rng.gauss(0, 6)), 684 + int(rng.gauss(0, 8))
        if i % 31 == 7:
            inf, macro = macro, inf
        d['af'] = {'infPos': inf, 'macroPos': macro}
        corners = dw['lsc']['radial']['corner']
        d['lsc']['radial']['corner'] = [c + int(rng.gauss(0, 40)) for c in corners]
        open(os.path.join(where, 'dw_%04d.bin' % i), 'wb').write(zubcal.compose(d))
    for i in range(40 + 5 * lot):
        d = copy.deepcopy(otp)
        page = d['infoPages'][-1]
        page['mnf']['serialNumber'] = '%04x%012x' % (0x8000 + lot, i)
        page['wb']['unit']['rOverG'] += shift + rng.gauss(0, 0.01)
        page['wb']['unit']['bOverG'] += rng.gauss(0, 0.008)
        corners = otp['lscPages'][-1]['lsc']['radial']['corner']
        d['lscPages'][-1]['lsc']['radial']['corner'] = [
            c + int(rng.gauss(0, 30)) for c in corners]
        open(os.path.join(where, 'otp_%04d.bin' % i), 'wb').write(zubcal.compose(d))
EOF

# Messier device logs, made from the samples: the records of the sample
# logs rewritten in logcat's other forms, two processes interleaved with
# other tags' lines, logd's chatty lines, a lower-case tag, cut and
# garbled lines, a buffer header mid-way, UTF-16, CRLF line ends, a bug
# report archive of two texts, and a capture that ends mid-decode.
"$python" - "$in" "$root/samples/logs" <<'EOF'
import os, re, sys, zipfile
inputs, logs = sys.argv[1:3]
out = os.path.join(inputs, 'logs')
line = re.compile(r'^(\d\d)-(\d\d) (\d\d:\d\d:\d\d\.\d{3})\s+(?:\d+\s+)?(\d+)\s+(\d+) ([VDIWEF]) (.*?)\s*: (.*)$')

def records(name):
    found = []
    for text in open(os.path.join(logs, name), encoding='utf-8').read().splitlines():
        m = line.match(text)
        if m:
            month, day, time, pid, tid, prio, tag, msg = m.groups()
            found.append(dict(month=month, day=day, time=time, pid=int(pid), tid=int(tid),
                              prio=prio, tag=tag, msg=msg))
    return found

def threadtime(r):
    return '%s-%s %s %5d %5d %s %-8s: %s' % (r['month'], r['day'], r['time'], r['pid'],
                                           r['tid'], r['prio'], r['tag'], r['msg'])

def brief(r):
    return '%s/%-8s(%5d): %s' % (r['prio'], r['tag'], r['pid'], r['msg'])

def timed(r, year=''):
    return '%s%s-%s %s %s/%-8s(%5d): %s' % (year, r['month'], r['day'], r['time'], r['prio'],
                                            r['tag'], r['pid'], r['msg'])

def long(r):
    return '[ %s-%s %s %5d:%5d %s/%-8s ]\n%s\n' % (r['month'], r['day'], r['time'], r['pid'],
                                                  r['tid'], r['prio'], r['tag'], r['msg'])

a, b, c, d = (records('phone_%s.txt' % x) for x in 'abcd')
open(os.path.join(out, 'brief.txt'), 'w').write('\n'.join(map(brief, d)) + '\n')
open(os.path.join(out, 'time_year_crlf.txt'), 'w', newline='').write(
    ''.join(timed(r, '2019-') + '\r\n' for r in b))
open(os.path.join(out, 'long.txt'), 'w').write(
    '--------- beginning of main\n' + '\n'.join(map(long, c)))

# Two processes interleaved: phone_c's lines moved to another process and
# thread, merged by time with phone_a's.
moved = [dict(r, pid=r['pid'] + 1000, tid=r['tid'] + 1000) for r in c]
mixed = sorted(a + moved, key=lambda r: (r['month'], r['day'], r['time']))
lines = []
for i, r in enumerate(mixed):
    lines.append(threadtime(r))
    if i == 5:
        lines.append(threadtime(dict(r, tag='CameraHal', msg='opening ZUB_CAL data')))
    if i == 9:
        lines.append(threadtime(dict(r, tag='chatty', prio='I',
                                     msg='uid=1047(cameraserver) ZUB_CAL identical 3 lines')))
    if i == 14:
        lines.append(threadtime(dict(r, tag='zub_cal')))
    if i == 20:
        lines.append(threadtime(r)[:40])
    if i == 27:
        lines.append('--------- beginning of system')
    if i == 33:
        lines.append(threadtime(dict(r, tag='chatty', prio='I',
                                     msg='uid=1047(cameraserver) provider@2.7 expire 2 lines')))
cut = len(lines) - 3  # the capture ends in the middle of a decode
messy = '\n'.join(lines[:cut]) + '\n'
open(os.path.join(out, 'messy.txt'), 'w').write(messy)
open(os.path.join(out, 'utf16.txt'), 'wb').write(messy.encode('utf-16'))
open(os.path.join(out, 'garbled.txt'), 'wb').write(
    messy.encode() + b'\x00\xff\xfe garbage \x80\x81\n' + threadtime(b[0]).encode() + b'\n')
with zipfile.ZipFile(os.path.join(out, 'bugreport.zip'), 'w') as archive:
    archive.writestr('bugreport-phone_a.txt', open(os.path.join(logs, 'phone_a.txt')).read())
    archive.writestr('bugreport-messy.txt', messy)

# A fleet: the sample bug reports, the archive, a report of a device
# twice, and what is no log (an image, a note).
fleet = os.path.join(inputs, 'fleet')
for name in sorted(os.listdir(logs)):
    open(os.path.join(fleet, name), 'w').write(open(os.path.join(logs, name)).read())
open(os.path.join(fleet, 'phone_b_again.txt'), 'w').write(
    open(os.path.join(logs, 'phone_b.txt')).read())
open(os.path.join(fleet, 'reports.zip'), 'wb').write(
    open(os.path.join(out, 'bugreport.zip'), 'rb').read())
open(os.path.join(fleet, 'notes.md'), 'w').write('# notes\n\nnothing logged here\n')
open(os.path.join(fleet, 'image.bin'), 'wb').write(
    open(os.path.join(inputs, 'samples', 'dw_good.bin'), 'rb').read())
EOF
printf 'not json' >"$in/bad.json"
printf '{"kind": "dw", "af": {"infPos": 4096}}' >"$in/out_of_range.json"
for description in "$root"/samples/*.json; do
  name=$(basename "$description" .json)
  ZUB_CAL_PLUGIN_DIR=$before/plugins "$before/zubcal" compose "$description" --no-seal \
    -o "$in/raw_$name.bin" >/dev/null
done

# --- running and comparing ---------------------------------------------------

# mask FILE...: the temporary folder's name, each side's folder, and any
# date and time on the run's day made neutral (see the top).
mask() {
  local day expressions=(-e "s|$before|SIDE|g" -e "s|$after|SIDE|g" -e "s|$work|WORK|g")
  for day in "${days[@]}"; do
    expressions+=(-e "s/${day}[ T][0-9][0-9]:[0-9][0-9]\(:[0-9][0-9]\(\.[0-9]*\)\?\)\?\(Z\| UTC\)\?/TIME/g")
  done
  sed -i "${expressions[@]}" "$@"
}

# run SIDE NAME COMMAND...: one case on one side, in a fresh folder
# ($work/case) that holds what it writes, with the side's history and other
# state at $work/state (the same path on both sides). `zubcal` and
# `python3` as the command's first word are the side's. Standard input is
# $stdin when set (else empty); $setup, when set, runs first in the folder.
run() {
  local side=$1 name=$2 status=0
  shift 2
  local command=("$@")
  case ${command[0]} in
    zubcal) command[0]=$side/zubcal ;;
    python3) command[0]=$python ;;
  esac
  rm -rf "$work/case"
  mkdir "$work/case"
  mv "$work/state.${side##*/}" "$work/state" 2>/dev/null || mkdir -p "$work/state"
  if [[ $name == pg-* ]]; then
    # The side's PostgreSQL history, under the one name both sides use.
    psql -q "$pg_admin" -c "ALTER DATABASE history_${side##*/} RENAME TO history"
  fi
  if [[ -n ${setup:-} ]]; then
    (cd "$work/case" && $setup)
  fi
  (cd "$work/case" && ZUB_CAL_PLUGIN_DIR=$side/plugins PYTHONPATH=$side/python \
    "${command[@]}" <"${stdin:-/dev/null}" >"$work/stdout" 2>"$work/stderr") || status=$?
  mv "$work/state" "$work/state.${side##*/}"
  if [[ $name == pg-* ]]; then
    psql -q "$pg_admin" -c "ALTER DATABASE history RENAME TO history_${side##*/}"
  fi
  local out=$work/out/${side##*/}/$name
  rm -rf "$out"
  mkdir -p "$out"
  mv "$work/case" "$out/files"
  mv "$work/stdout" "$work/stderr" "$out/"
  echo "$status" >"$out/status"
  # A history is compared by its tables' contents (see the top).
  local db
  while IFS= read -r -d '' db; do
    "$python" - "$db" <<'EOF' >"$db.sql"
import sqlite3, sys
# immutable: read as it lies, with no -wal or -shm file made beside it
connection = sqlite3.connect('file:' + sys.argv[1] + '?immutable=1', uri=True)
for statement in connection.iterdump():
    print(statement)
EOF
    rm -f "$db"
  done < <(find "$out/files" -name '*.db' -type f -print0)
  local text=() file
  while IFS= read -r -d '' file; do
    grep -Iq . "$file" && text+=("$file")
  done < <(find "$out" -type f -print0)
  ((${#text[@]} == 0)) || mask "${text[@]}"
}

# compare NAME COMMAND...: runs a case on both sides and stops at the first
# output that differs (the exit status, standard output, standard error or
# a file written), naming it.
compare() {
  local name=$1
  shift
  run "$before" "$name" "$@"
  run "$after" "$name" "$@"
  local one=$work/out/before/$name other=$work/out/after/$name
  local differs
  if [[ -n ${KEEP_OUTPUTS:-} ]]; then
    mkdir -p "$KEEP_OUTPUTS/before" "$KEEP_OUTPUTS/after"
    rm -rf "$KEEP_OUTPUTS/before/$name" "$KEEP_OUTPUTS/after/$name"
    cp -r "$one" "$KEEP_OUTPUTS/before/$name"
    cp -r "$other" "$KEEP_OUTPUTS/after/$name"
  fi
  if ! differs=$(diff -rq "$one" "$other"); then
    echo "differs: $name: ${*//$work\//}" >&2
    echo "${differs//$work\/out\//}" | head -5 >&2 || true
    local first
    first=$(sed -n '1s/^Files \(.*\) and .* differ$/\1/p' <<<"$differs")
    if [[ -n $first ]]; then
      diff "$first" "${first/$one/$other}" | head -20 >&2 || true
    fi
    exit 1
  fi
  echo "same: $name"
  rm -rf "$one" "$other"
}

# --- zubcal ------------------------------------------------------------------

compare help zubcal --help
compare help-word zubcal help
compare version zubcal --version
compare unknown-subcommand zubcal decod "${samples[0]}"
compare unknown-option zubcal batch "$in/samples" --json -
for sub in decode verify compose seal plot batch diff report describe logcat history; do
  compare "help-$sub" zubcal "$sub" --help
done
for sub in lots serial repeats trend; do
  compare "help-history-$sub" zubcal history "$sub" --help
done

for image in "${samples[@]}"; do
  name=$(basename "$image" .bin)
  compare "decode-$name" zubcal decode "$image"
  compare "decode-json-$name" zubcal decode --json "$image"
  compare "decode-verbose-$name" zubcal decode -v "$image"
  compare "decode-dumps-$name" zubcal decode --debug --keep-dumps dumps "$image"
  compare "verify-$name" zubcal verify "$image"
  compare "verify-json-$name" zubcal verify --json "$image"
  compare "describe-$name" zubcal describe "$image" -o description.json
  compare "plot-$name" zubcal plot "$image" -o plots
  compare "plot-svg-each-$name" zubcal plot "$image" -o plots --svg --scale each
  compare "report-$name" zubcal report "$image" -o report.html
  compare "report-one-lot-$name" zubcal report "$image" --lot -o report.html
done
stdin=${samples[0]} compare decode-stdin zubcal decode - --json
stdin=${samples[0]} compare verify-stdin zubcal verify -
compare decode-as-dw zubcal decode --plugin dw "$in/samples/otp_good.bin"
compare verify-as-dw zubcal verify --json --plugin DW "$in/samples/otp_good.bin"
compare decode-chip zubcal decode "$in/chip_dw.bin" --offset 0 --plugin dw
compare decode-chip-json zubcal decode --json "$in/chip_otp.bin" --offset 1024 --length 6027
compare verify-chip zubcal verify "$in/chip_otp.bin" --offset 1024 --plugin otp
compare verify-chip-whole zubcal verify "$in/chip_dw.bin" --plugin dw
compare decode-chip-unplaced zubcal decode "$in/chip_dw.bin"
compare decode-one-short zubcal decode "$in/one_short.bin"
compare decode-picture zubcal decode "$in/picture.png"
compare decode-empty zubcal decode "$in/lot/empty.bin"
compare decode-missing zubcal decode "$in/nothing.bin"
compare decode-folder zubcal decode "$in/samples"
compare verify-fifo zubcal verify "$in/odd/fifo.bin"
compare describe-stdout-as-otp zubcal describe "$in/samples/otp_no_valid_page.bin" --plugin otp
for file in "$in"/lot/dw_00000{3,5}.bin "$in"/lot/otp_0000{07,10}.bin; do
  name=$(basename "$file" .bin)
  compare "decode-lot-$name" zubcal decode --json "$file"
  compare "verify-lot-$name" zubcal verify "$file"
  compare "describe-lot-$name" zubcal describe "$file"
done

for description in "$root"/samples/*.json; do
  name=$(basename "$description" .json)
  compare "compose-$name" zubcal compose "$description" -o image.bin
  compare "compose-raw-$name" zubcal compose "$description" -o raw.bin --no-seal
  compare "compose-stdout-$name" zubcal compose "$description" -o -
  raw=$in/raw_$name.bin
  compare "seal-$name" zubcal seal "$raw" -o sealed.bin
  compare "seal-check-$name" zubcal seal "$raw" --check
  setup="cp $raw here.bin" compare "seal-in-place-$name" zubcal seal here.bin
  stdin=$raw compare "seal-stdin-$name" zubcal seal -
done
setup="cp ${samples[0]} here.bin" compare seal-sealed zubcal seal here.bin
for file in "$in"/lot/dw_0000{03,17}.bin "$in"/lot/otp_0000{07,10}.bin; do
  name=$(basename "$file" .bin)
  compare "seal-lot-$name" zubcal seal "$file" -o sealed.bin
done
setup="cp $in/chip_otp.bin chip.bin" compare seal-chip zubcal seal chip.bin --offset 1024 --plugin otp
compare compose-bad zubcal compose "$in/bad.json" -o image.bin
compare compose-out-of-range zubcal compose "$in/out_of_range.json" -o image.bin

compare batch zubcal batch "$in/lot" --jobs 2 --csv lot.csv --stats-json stats.json
compare batch-jsonl zubcal batch "$in/lot" --jobs 4 --jsonl lot.jsonl
compare batch-text zubcal batch "$in/lot" --jobs 1
compare batch-jsonl-stdout zubcal batch "$in/lot" --jobs 3 --jsonl -
compare batch-csv-stdout zubcal batch "$in/samples" "$in/odd" --jobs 2 --csv -
compare batch-stats-stdout zubcal batch "$in/spread/lot09" --jobs 2 --stats-json -
compare batch-reload zubcal batch "$in/samples" "$in/spread/lot00" --reload --jobs 2
compare batch-glob zubcal batch "$in/lot" --glob 'otp_*' --glob 'copy_*' --jobs 2 --csv lot.csv
compare batch-odd zubcal batch "$in/odd" "$in/nothing.bin" --jobs 2 --jsonl lot.jsonl
compare batch-chips zubcal batch "$in/chip_dw.bin" "$in/samples/dw_good.bin" --offset 0 --plugin dw --csv -
compare batch-none zubcal batch "$root/docs"
compare batch-bad-option zubcal batch "$in/lot" --csv - --stats-json -

for a in "${samples[@]}"; do
  for b in "${samples[@]}"; do
    name=$(basename "$a" .bin)-$(basename "$b" .bin)
    compare "diff-$name" zubcal diff "$a" "$b"
    compare "diff-json-$name" zubcal diff --json "$a" "$b"
  done
done
compare diff-lot zubcal diff "$in/lot/dw_000003.bin" "$in/lot/dw_000010.bin"

compare report-lot zubcal report "$in/lot" -o report.html
compare report-lot-sheets zubcal report "$in/lot" --sheets 3 --glob 'dw_*' -o report.html
compare report-two zubcal report "${samples[0]}" "${samples[1]}" -o report.html
compare report-two-kinds zubcal report "${samples[0]}" "${samples[3]}" -o report.html
compare report-samples zubcal report "$in/samples" -o -

# --- device logs ---------------------------------------------------------------

for log in "$root"/samples/logs/*.txt "$in"/logs/*; do
  name=$(basename "$log")
  compare "logcat-$name" zubcal logcat "$log"
  compare "logcat-json-$name" zubcal logcat --json "$log"
done
stdin=$in/logs/messy.txt compare logcat-stream zubcal logcat -
stdin=$root/samples/logs/phone_b.txt compare logcat-stream-json zubcal logcat --json -
compare logcat-all zubcal logcat "$root"/samples/logs/*.txt
compare logcat-not-a-log zubcal logcat "${samples[0]}"
compare logcat-missing zubcal logcat "$in/logs/nothing.txt"
compare logcat-fleet zubcal logcat --fleet "$root/samples/logs"
compare logcat-fleet-json zubcal logcat --fleet "$root/samples/logs" --json -o fleet.json
compare logcat-fleet-html zubcal logcat --fleet "$root/samples/logs" --html fleet.html
compare logcat-fleet-mixed zubcal logcat --fleet "$in/fleet" "$in/logs" --html fleet.html
compare logcat-fleet-mixed-json zubcal logcat --fleet "$in/fleet" "$in/logs" --json

# --- the lot history ----------------------------------------------------------

h=$work/state/h.db
compare history-empty zubcal history lots "$h"
compare history-import-mixed zubcal batch "$in/lot" --jobs 2 --db "$h" --lot mixed \
  --station line-1 --date 2019-02-27
for lot in "$in"/spread/lot*; do
  n=$((10#${lot##*lot}))
  compare "history-import-spread$n" zubcal batch "$lot" --jobs 2 --db "$h" \
    --station "line-$((n % 2 + 1))" --date "$(printf '2019-03-%02dT08:00:00Z' $((n + 1)))"
done
compare history-import-copy zubcal batch "$in/spread/lot04" --jobs 2 --db "$h" --lot lot04-again \
  --date 2019-03-20
compare history-import-refused zubcal batch "$in/spread/lot05" --db "$h" --date 2019-03-21
compare history-import-replace zubcal batch "$in/spread/lot05" --jobs 2 --db "$h" --replace
compare history-report-import zubcal report "$in/samples" --db "$h" --lot-name samples \
  --station line-2 --date 2019-03-22 -o report.html
for json in "" --json; do
  compare "history-lots$json" zubcal history lots "$h" $json
  compare "history-repeats$json" zubcal history repeats "$h" $json
  compare "history-repeats-since$json" zubcal history repeats "$h" --since 2019-03-05 $json
  compare "history-serial$json" zubcal history serial "$h" ' 53334c36303030303030303030303033 ' $json
  compare "history-serial-spread$json" zubcal history serial "$h" 00000003000000000000000000000007 $json
  compare "history-serial-none$json" zubcal history serial "$h" FFFF $json
  for parameter in wbUnitRG afStroke lscCornerRatio2; do
    compare "history-trend-$parameter$json" zubcal history trend "$h" "$parameter" $json
  done
  compare "history-trend-all$json" zubcal history trend "$h" --all $json
  compare "history-trend-baseline$json" zubcal history trend "$h" --all --baseline 6 \
    --exclude lot03 --exclude mixed $json
  compare "history-trend-xbar$json" zubcal history trend "$h" --all --chart xbar-s $json
  compare "history-trend-accepted$json" zubcal history trend "$h" --all --accepted-only $json
  compare "history-trend-limit-failures$json" zubcal history trend "$h" afStroke \
    --with-limit-failures --baseline 5 $json
done
compare history-trend-unknown zubcal history trend "$h" nope
compare history-since-bad zubcal history repeats "$h" --since yesterday
compare history-page zubcal report --db "$h" -o history.html
compare history-page-options zubcal report --db "$h" --baseline 5 --exclude lot09 \
  --chart xbar-s --with-limit-failures -o history.html
compare history-missing zubcal history lots "$in/nothing.db"
compare history-not-a-history zubcal history lots "$in/samples/dw_good.bin"
setup="cp $h copy.db" compare history-tables true

# The same on PostgreSQL, where a server can be started here (Debian's
# postgresql): each side's history a database of its own, renamed to one
# name for the side's cases, so that both sides' commands read alike.
# pg_tables URI: every table and view of the history's schema, its rows
# sorted whole: the order a server returns rows in is not theirs.
pg_tables() {
  local table
  for table in $(psql -qAt "$1" -c "SELECT table_name FROM information_schema.tables
      WHERE table_schema = 'zubcal' ORDER BY table_name"); do
    echo "-- $table"
    psql -qAt "$1" -c "SELECT * FROM zubcal.$table AS r ORDER BY r"
  done
}
if [[ -x $pg_bin/initdb ]]; then
  chmod 755 "$work"
  bash scripts/postgres-test-server.sh start "$work/pg"
  pg_admin="postgresql:///postgres?host=$work/pg/socket&user=postgres"
  psql -q "$pg_admin" -c 'CREATE DATABASE history_before' -c 'CREATE DATABASE history_after'
  pg="postgresql:///history?host=$work/pg/socket&user=postgres"
  compare pg-import-mixed zubcal batch "$in/lot" --jobs 2 --db "$pg" --lot mixed \
    --station line-1 --date 2019-02-27
  for lot in "$in"/spread/lot*; do
    n=$((10#${lot##*lot}))
    compare "pg-import-spread$n" zubcal batch "$lot" --jobs 2 --db "$pg" \
      --station "line-$((n % 2 + 1))" --date "$(printf '2019-03-%02dT08:00:00Z' $((n + 1)))"
  done
  compare pg-import-copy zubcal batch "$in/spread/lot04" --jobs 2 --db "$pg" --lot lot04-again \
    --date 2019-03-20
  compare pg-import-replace zubcal batch "$in/spread/lot05" --jobs 2 --db "$pg" --replace
  compare pg-report-import zubcal report "$in/samples" --db "$pg" --schema zubcal \
    --lot-name samples --station line-2 --date 2019-03-22 -o report.html
  for json in "" --json; do
    compare "pg-history-lots$json" zubcal history lots "$pg" $json
    compare "pg-history-repeats$json" zubcal history repeats "$pg" --since 2019-03-05 $json
    compare "pg-history-serial$json" zubcal history serial "$pg" 00000003000000000000000000000007 \
      $json
    compare "pg-history-trend-all$json" zubcal history trend "$pg" --all --baseline 6 $json
    compare "pg-history-trend-xbar$json" zubcal history trend "$pg" wbUnitRG --chart xbar-s $json
  done
  compare pg-history-other-schema zubcal history lots "$pg" --schema public
  compare pg-history-page zubcal report --db "$pg" -o history.html
  compare pg-tables pg_tables "$pg"
else
  echo "not compared: the history on PostgreSQL (no $pg_bin/initdb here)"
fi

# --- the Python package ---------------------------------------------------------

cat >"$work/outputs.py" <<'EOF'
"""Every kind of result of the package, written as text, one file a case."""
import json, os, sys
import numpy
import zubcal

out, samples, descriptions, inputs = sys.argv[1:5]
names = sorted(os.listdir(samples))
paths = [os.path.join(samples, name) for name in names]


def dump(value, indent=''):
    """A result whole: its repr, then every attribute (arrays as lists)."""
    if value is None or isinstance(value, (bool, int, float, str)):
        return repr(value)
    if isinstance(value, bytes):
        return 'bytes ' + value.hex()
    if isinstance(value, numpy.ndarray):
        return 'array %s %s %r' % (value.dtype, value.shape, value.tolist())
    inner = indent + '  '
    if isinstance(value, dict):
        return '{\n' + ''.join('%s%r: %s\n' % (inner, k, dump(v, inner))
                               for k, v in value.items()) + indent + '}'
    if isinstance(value, (list, tuple)):
        return type(value).__name__ + ' [\n' + ''.join(
            inner + dump(v, inner) + '\n' for v in value) + indent + ']'
    text = '%s %r\n' % (type(value).__name__, value)
    for name in dir(value):
        if name.startswith('_'):
            continue
        attribute = getattr(value, name)
        if callable(attribute):
            continue
        text += '%s%s = %s\n' % (inner, name, dump(attribute, inner))
    return text + indent + 'end'


def write(name, *parts):
    with open(os.path.join(out, name), 'w') as file:
        for part in parts:
            file.write(part if isinstance(part, str) else dump(part))
            file.write('\n')


def raised(name, call):
    try:
        result = call()
    except Exception as error:
        text = '%s: %s' % (type(error).__name__, error)
        for detail in ('errno', 'strerror', 'filename'):
            if hasattr(error, detail):
                text += '\n%s = %r' % (detail, getattr(error, detail))
        write(name, text)
    else:
        write(name, 'no exception', result)


write('version', zubcal.__version__, sorted(zubcal.__all__))
for name, path in zip(names, paths):
    image = zubcal.decode(path)
    write('decode-' + name, image, image.to_json(), json.dumps(image.to_dict()))
    data = open(path, 'rb').read()
    write('decode-bytes-' + name, zubcal.decode(data),
          zubcal.decode(numpy.frombuffer(data, dtype=numpy.uint8), debug=True).to_json())
    check = zubcal.verify(path)
    write('verify-' + name, check, check.to_json(), json.dumps(check.to_dict()))
    write('describe-' + name, json.dumps(zubcal.describe(path), indent=1))
    write('seal-check-' + name, zubcal.seal_check(path), zubcal.seal(path))
    for other_name, other in zip(names, paths):
        difference = zubcal.diff(path, other)
        write('diff-%s-%s' % (name, other_name), difference, difference.to_json())
for name in sorted(os.listdir(descriptions)):
    if name.endswith('.json'):
        text = open(os.path.join(descriptions, name)).read()
        raw = zubcal.compose(text, seal=False)
        write('compose-' + name, zubcal.compose(json.loads(text)), raw,
              zubcal.seal_check(raw), zubcal.seal(raw))
write('decode-as-dw', zubcal.decode(os.path.join(samples, 'otp_good.bin'), plugin='dw'))
write('verify-chip', zubcal.verify(os.path.join(inputs, 'chip_otp.bin'), offset=1024,
                                   plugin='otp'))
write('decode-chip', zubcal.decode(os.path.join(inputs, 'chip_dw.bin'), offset=0, plugin='dw'))
write('describe-chip', json.dumps(zubcal.describe(os.path.join(inputs, 'chip_otp.bin'),
                                                  offset=1024, length=6027)))
raised('error-missing', lambda: zubcal.decode(os.path.join(inputs, 'nothing.bin')))
raised('error-folder', lambda: zubcal.decode(samples))
raised('error-fifo', lambda: zubcal.decode(os.path.join(inputs, 'odd', 'fifo.bin')))
raised('error-size', lambda: zubcal.decode(bytes(5350)))
raised('error-chip', lambda: zubcal.verify(os.path.join(inputs, 'chip_dw.bin')))
raised('error-picture', lambda: zubcal.decode(os.path.join(inputs, 'picture.png')))
raised('error-description', lambda: zubcal.compose('{"kind": "dw", "af": {"infPos": 4096}}'))
raised('error-not-json', lambda: zubcal.compose('not json'))
raised('error-plugin', lambda: zubcal.decode(paths[0], plugin='nope'))
raised('error-timeout', lambda: zubcal.decode(paths[0], timeout=0))
raised('error-jobs', lambda: zubcal.batch(samples, jobs=1000))
raised('error-bytes-path', lambda: zubcal.batch(b'lot/'))
raised('error-dtype', lambda: zubcal.decode(numpy.zeros(5351, dtype=numpy.int64)))
raised('error-no-images', lambda: zubcal.batch(os.path.join(inputs, 'logs')))


def lot_outputs(name, lot):
    rows = lot.rows
    write('batch-%s' % name, repr(lot), str(len(lot)), lot.csv, lot.stats.to_json(),
          str(lot.stats), lot.stats)
    write('batch-%s-frame' % name, repr(rows.dtypes.to_dict()),
          rows.to_csv(index=False, float_format=repr),
          '\n'.join(repr(row) for row in rows.itertuples(index=False)))


lot_outputs('lot', zubcal.batch(os.path.join(inputs, 'lot'), jobs=2, progress=False))
lot_outputs('spread', zubcal.batch([os.path.join(inputs, 'spread', 'lot09'),
                                    os.path.join(inputs, 'spread', 'lot10')], jobs=2))
lot_outputs('odd', zubcal.batch([os.path.join(inputs, 'odd'), samples,
                                 os.path.join(inputs, 'nothing.bin')], jobs=1, reload=True))
lot_outputs('glob', zubcal.batch(os.path.join(inputs, 'lot'), glob=['otp_00*', 'copy_*'],
                                 jobs=2))
lot_outputs('chips', zubcal.batch([os.path.join(inputs, 'chip_dw.bin'), paths[0]], offset=0,
                                  plugin='dw'))
# Without pandas the rows are a list of dicts.
sys.modules['pandas'] = None
lot = zubcal.batch(os.path.join(inputs, 'spread', 'lot02'), jobs=2)
write('batch-records', '\n'.join(repr(row) for row in lot.rows))
EOF
compare python python3 "$work/outputs.py" . "$in/samples" "$root/samples" "$in"

echo "every output is the same"
