#!/usr/bin/env python3
"""Runs the commands of the README and of the manuals, as written, against a
build tree, and fails when one no longer works.

    run_doc_commands.py SOURCE_DIR BUILD_DIR SCRATCH_DIR

Each page's commands run in order in a scratch folder of their own, laid out
like the top of the source tree: samples/, examples/ and a copy of docs/
from the source, and build/tool and build/default both naming BUILD_DIR, so
the pages' own `Z=...` and `S=...` lines hold. A command that a page marks
with "(exit N)" must exit N; in the README every other command must exit 0.
A command of a manual must not end in a usage or I/O error (exit 2 or more)
unless the page says it does: as "exit 2", or by the error line it shows
("# zubcal: ..."), which standard error must then hold.

Which commands, and why:
- README.md: every command but the set-up, the test command and the loop
  (they install packages, or build and run every test, this one among them);
- docs/zubcal.md: every command but those that read a device (adb) or a
  whole-chip dump that no build makes (chip.bin, dumps/);
- docs/device-logs.md: every command but the 200 MB throughput measurement;
- docs/history.md: the trend and the history page, on a history made here
  of twenty lots of the samples named lot-1 to lot-20, as the page's
  examples name lots; the first block's commands are those of an
  installed zubcal on factory lots and a PostgreSQL server, which the
  README's `batch --db` and `history lots` stand for;
- docs/python.md: the one-liner, the walk through the package and the lot
  example, when the build has the package; not the installs into virtual
  environments (scripts/check-python-package.sh does those);
- docs/architecture.md: the build's list of plug-ins; not ctest and the loop,
  which would run this test again.
"""

import os
import re
import shutil
import subprocess
import sys

# Per page: the patterns of commands that are not run (see above).
SKIPPED = {
    "README.md": [r"^bash scripts/", r"^\S*setup"],
    "docs/zubcal.md": [r"\badb\b", r"chip\.bin", r"\bdumps/ --offset"],
    "docs/device-logs.md": [r"^bash bench/"],
    "docs/history.md": [r"^zubcal "],
    "docs/python.md": [r"python3 -m venv", r"zubcal-env", r"python3 -m build"],
    "docs/architecture.md": [r"^ctest ", r"^bash scripts/check\.sh"],
}
# Commands whose outcome depends on data the page assumes and this test only
# stands in for: any exit below 2 is accepted.
DATA_DEPENDENT = [r"^\$Z history trend "]

PAGES = list(SKIPPED)


def code_blocks(text):
    """(language, lines) of each fenced block, in page order."""
    for match in re.finditer(r"^ *```(sh|python)\n(.*?)^ *```", text, re.S | re.M):
        yield match.group(1), [line.strip() for line in match.group(2).splitlines()]


def comment(line):
    """The part after a shell comment sign outside quotes."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"`":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1] in " \t"):
            return line[i + 1:].strip()
    return ""


def expected(page, line):
    """(exit statuses accepted, text standard error must hold or None)."""
    note = comment(line)
    if any(re.search(p, line) for p in DATA_DEPENDENT):
        return {0, 1}, None
    if note.startswith("zubcal:"):
        return {2}, note.split(" ...")[0]
    stated = re.search(r"\bexit (\d)", note)
    if stated:
        return {int(stated.group(1))}, None
    return ({0} if page == "README.md" else {0, 1}), None


def lay_out(source, build, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.join(scratch, "build"))
    for name in ("samples", "examples"):
        os.symlink(os.path.join(source, name), os.path.join(scratch, name))
    shutil.copytree(os.path.join(source, "docs"), os.path.join(scratch, "docs"))
    for preset in ("tool", "default"):
        os.symlink(build, os.path.join(scratch, "build", preset))


def run_page(source, build, scratch_root, page):
    scratch = os.path.join(scratch_root, page.replace("/", "_"))
    lay_out(source, build, scratch)
    if page == "docs/history.md" and make_history(build, scratch):
        return 1
    with open(os.path.join(source, page), encoding="utf-8") as f:
        text = f.read()
    have_python = os.path.isdir(os.path.join(build, "python", "zubcal"))
    if page == "docs/python.md" and not have_python:
        print(f"{page}: the build has no Python package; not run")
        return 0
    env = dict(os.environ)
    env.pop("ZUB_CAL_PLUGIN_DIR", None)  # the build's own, as a user has it
    # `python3` is the Python running this test (the system's, whose numpy
    # and pandas the package is built for), as on a fresh machine.
    env["PATH"] = os.path.dirname(sys.executable) + os.pathsep + env.get("PATH", "")
    definitions = []
    failures = 0
    ran = 0
    for language, lines in code_blocks(text):
        if language == "python":
            # The package as the page says the default preset assembles it.
            walk_env = dict(env, PYTHONPATH=os.path.join("build", "default", "python"))
            ran += 1
            failures += check(page, "the Python walk-through", ["python3", "-"], scratch,
                              walk_env, {0}, None, "\n".join(lines) + "\n")
            continue
        for line in lines:
            if not line or line.startswith("#"):
                continue
            if re.match(r"^(export )?[A-Z_]+=\S+$", line):
                definitions.append(line)
                continue
            if any(re.search(p, line) for p in SKIPPED[page]):
                continue
            if "PYTHONPATH" in line or line.startswith("python3 examples/"):
                if not have_python:
                    continue
            statuses, stderr_text = expected(page, line)
            script = "set -o pipefail\n" + "\n".join(definitions) + "\n" + line + "\n"
            ran += 1
            failures += check(page, line, ["bash", "-c", script], scratch, env, statuses,
                              stderr_text, None)
    print(f"{page}: {ran} commands run, {failures} failed")
    return failures


def check(page, what, argv, cwd, env, statuses, stderr_text, stdin):
    try:
        done = subprocess.run(argv, cwd=cwd, env=env, input=stdin, capture_output=True,
                              text=True, errors="replace", timeout=300)
    except subprocess.TimeoutExpired:
        print(f"FAILED {page}: {what}\n  did not finish within 300 s")
        return 1
    fault = None
    if done.returncode not in statuses:
        fault = f"exit {done.returncode}, the page says {sorted(statuses)}"
    elif stderr_text is not None and stderr_text not in done.stderr:
        fault = f"standard error lacks: {stderr_text}"
    if fault is None:
        return 0
    print(f"FAILED {page}: {what}\n  {fault}")
    for name, out in (("stdout", done.stdout), ("stderr", done.stderr)):
        tail = out.strip().splitlines()[-8:]
        if tail:
            print(f"  {name}:\n    " + "\n    ".join(tail))
    return 1


def make_history(build, scratch):
    """Twenty lots of the samples in the history.db of docs/history.md."""
    zubcal = os.path.join(build, "tools", "zubcal", "zubcal")
    samples = os.path.join(build, "samples")
    for lot in (f"lot-{n}" for n in range(1, 21)):
        done = subprocess.run([zubcal, "batch", samples, "--db", "history.db", "--lot", lot],
                              cwd=scratch, capture_output=True, text=True)
        if done.returncode > 1:
            print(f"making the history: {done.stderr.strip()}")
            return 1
    return 0


def main():
    source, build, scratch_root = (os.path.abspath(a) for a in sys.argv[1:4])
    failures = 0
    for page in PAGES:
        failures += run_page(source, build, scratch_root, page)
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
