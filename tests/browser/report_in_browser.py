#!/usr/bin/env python3
"""zubcal report pages opened in a real browser (headless Chromium).

Builds a small lot from the sample images (a repeated serial number, a
white-balance limit failure, a broken lens-shading CRC, an OTP image with no
valid page), writes its statistics with `zubcal batch --stats-json`, its
report, one image's report and a two-image report, and opens each page:
no console errors, every picture drawn with a non-zero size and nothing
drawn beyond its edge, the title and contents of the lot page, the yield,
the repeated serials and the outliers it shows equal to the statistics
file's, "and N more" under a cut list, and the values a refused block holds
on the two-image page; with --logs, the fleet page of `zubcal logcat`
against its JSON; with --history, the lot history page of a fixture
against what its writer says it shows, and the page of a generated factory
history of 40 lots with no picture cut off and no label over another.

    report_in_browser.py ZUBCAL SAMPLE_DIR [--emulator CMD] [--screenshot PNG]
        [--logs DIR] [--history WRITER]

Exit status 77 (skipped) when Chromium, its driver or Selenium is missing.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def find_browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def zubcal(args, command, ok_codes=(0, 1)):
    run = subprocess.run(shlex.split(args.emulator) + [args.zubcal] + command,
                         capture_output=True, text=True, timeout=60)
    if run.returncode not in ok_codes:
        sys.exit(f"zubcal {' '.join(command)}: exit {run.returncode}\n{run.stderr}")
    return run


def open_page(driver, path):
    driver.get("file://" + path)
    driver.execute_script("return document.readyState")
    problems = []
    for entry in driver.get_log("browser"):
        if entry.get("level") in ("SEVERE", "ERROR"):
            problems.append(f"console: {entry.get('message')}")
    # Every picture laid out with an area, and every <img> decoded.
    sizes = driver.execute_script("""
        return Array.from(document.querySelectorAll('img, svg')).map(e => {
            const r = e.getBoundingClientRect();
            return {tag: e.tagName, alt: e.getAttribute('alt') || '', w: r.width, h: r.height,
                    decoded: e.tagName.toLowerCase() !== 'img' || (e.complete && e.naturalWidth > 0)};
        });""")
    if not sizes:
        problems.append("no picture on the page")
    for s in sizes:
        if s["w"] <= 0 or s["h"] <= 0 or not s["decoded"]:
            problems.append(f"picture not drawn: {s}")
    return problems


def check_lot_page(driver, stats):
    problems = []
    y = driver.execute_script("""
        const e = document.getElementById('yield');
        return e && {images: e.dataset.images, allOk: e.dataset.allOk,
                     percent: e.dataset.yieldPercent};""")
    if not y:
        return ["no #yield on the lot page"]
    if (int(y["images"]), int(y["allOk"]), float(y["percent"])) != (
            stats["images"], stats["allOk"], stats["yieldPercent"]):
        problems.append(f"yield {y} against {stats['images']}, {stats['allOk']}, "
                        f"{stats['yieldPercent']}")

    repeats = driver.execute_script("""
        return Array.from(document.querySelectorAll('tr.repeat')).map(e => [
            e.dataset.plugin, e.dataset.serial, Number(e.dataset.images),
            Array.from(e.querySelectorAll('.file')).map(f => f.textContent)]);""")
    expected = [[r["plugin"], r["serialNumber"], r["images"], r["files"]]
                for r in stats["repeatedSerials"]["list"]]
    if not expected or repeats != expected:
        problems.append(f"repeated serials {repeats} against {expected}")

    outliers = driver.execute_script("""
        return Array.from(document.querySelectorAll('tr.outlier')).map(e => {
            const link = e.querySelector('a.file');
            const target = link && document.getElementById(link.getAttribute('href').slice(1));
            return [e.dataset.kind, e.dataset.parameter, e.dataset.file, Number(e.dataset.value),
                    target ? target.dataset.file : null];
        });""")
    listed = set()
    for kind in stats["kinds"]:
        for name, p in kind["parameters"].items():
            for o in p.get("outsideLimits", {}).get("list", []):
                listed.add(("limit", name, o["file"], o["value"]))
            for o in p["beyond3Sigma"]["list"]:
                listed.add(("3sigma", name, o["file"], o["value"]))
    shown = set(tuple(o[:4]) for o in outliers)
    if not listed or shown != listed:
        problems.append(f"outliers {sorted(shown)} against {sorted(listed)}")
    for o in outliers:
        if o[4] != o[2]:
            problems.append(f"outlier {o[2]} does not link to its sheet (links to {o[4]})")
    return problems


def contents_links(driver):
    """[href, whether its target is on the page] of every contents link."""
    return driver.execute_script("""
        return Array.from(document.querySelectorAll('nav#contents a')).map(a => [
            a.getAttribute('href'), !!document.getElementById(a.getAttribute('href').slice(1))]);""")


def check_structure(driver, lot_path):
    """Title with the lot's name, path and run time; every contents link
    resolves; no picture draws outside its own box (a caption cut off)."""
    problems = []
    title = driver.execute_script(
        "const h = document.getElementById('title'); return h ? h.textContent : '';")
    if (os.path.basename(lot_path) not in title or lot_path not in title
            or not re.search(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}", title)):
        problems.append(f"title {title!r} does not name {lot_path} and the time of the run")
    links = contents_links(driver)
    if len(links) < 5 or not all(ok for _, ok in links):
        problems.append(f"contents links {links}")
    clipped = pictures_beyond_their_edge(driver)
    if clipped:
        problems.append(f"pictures drawn beyond their edge: {clipped}")
    return problems


def pictures_beyond_their_edge(driver):
    """The alt text of every picture that draws outside its own box (a
    caption cut off)."""
    # Each SVG laid out on its own (its ids are its own), every drawn element
    # inside the picture's box.
    return driver.execute_script("""
        const out = [];
        for (const img of document.querySelectorAll('img[src^="data:image/svg+xml;base64,"]')) {
            const box = document.createElement('div');
            box.innerHTML = atob(img.getAttribute('src').split(',')[1]);
            document.body.appendChild(box);
            const svg = box.querySelector('svg');
            const frame = svg.getBoundingClientRect();
            for (const e of svg.querySelectorAll('use, path, rect, image, text')) {
                if (e.closest('defs, symbol')) continue;
                const r = e.getBoundingClientRect();
                if (r.width === 0 && r.height === 0) continue;
                if (r.left < frame.left - 1 || r.right > frame.right + 1 ||
                    r.top < frame.top - 1 || r.bottom > frame.bottom + 1) {
                    out.push(img.getAttribute('alt'));
                    break;
                }
            }
            box.remove();
        }
        return out;""")


def labels_overlapping(driver):
    """The alt text and the two texts of every picture in which two labels
    overlap as the browser lays them out (a lot's name on its neighbour's,
    a rule's number on another's)."""
    return driver.execute_script("""
        const out = [];
        for (const img of document.querySelectorAll('img[src^="data:image/svg+xml;base64,"]')) {
            const box = document.createElement('div');
            box.innerHTML = atob(img.getAttribute('src').split(',')[1]);
            document.body.appendChild(box);
            const texts = Array.from(box.querySelectorAll('svg text')).map(
                e => [e.textContent, e.getBoundingClientRect()]);
            search: for (let i = 0; i < texts.length; ++i) {
                for (let j = i + 1; j < texts.length; ++j) {
                    const a = texts[i][1], b = texts[j][1];
                    if (a.left < b.right - 0.5 && b.left < a.right - 0.5 &&
                        a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) {
                        out.push([img.getAttribute('alt'), texts[i][0], texts[j][0]]);
                        break search;
                    }
                }
            }
            box.remove();
        }
        return out;""")


def check_cut_lists(driver, sheets_wanted):
    """A page with fewer sheets than images that need one says how many more."""
    more = driver.execute_script(
        "return Array.from(document.querySelectorAll('.more')).map(e => e.textContent);")
    want = f"and {sheets_wanted - 1} more"
    return [] if want in more else [f"cut lists say {more}, not {want!r}"]


def check_refused_diff(driver):
    """The two-image page shows what each image holds for the refused
    white balance, and draws no map of an all-zero difference."""
    problems = []
    rows = driver.execute_script("""
        return Array.from(document.querySelectorAll('tr.stored')).map(
            r => Array.from(r.cells).map(c => c.textContent));""")
    unit = [r for r in rows if r[0] == "wbUnitRG"]
    if not unit or unit[0][1] == unit[0][2] or unit[0][3] != "refused by the plug-in in B":
        problems.append(f"stored values {rows}")
    maps = driver.execute_script("""
        return [document.querySelectorAll('#diff img').length,
                Array.from(document.querySelectorAll('tr.map-diff')).map(
                    r => r.cells[1].textContent)];""")
    if maps[0] != 0 or not maps[1] or any(t != "identical" for t in maps[1]):
        problems.append(f"maps of the difference {maps}")
    return problems


def check_fleet_page(driver, fleet):
    """The fleet page's counts and groups equal the fleet JSON's; it has no pictures."""
    problems = [f"console: {e.get('message')}" for e in driver.get_log("browser")
                if e.get("level") in ("SEVERE", "ERROR")]
    head = driver.find_element("css selector", "#fleet")
    for attribute, key in (("data-devices", "devices"), ("data-all-ok", "all_ok")):
        if head.get_attribute(attribute) != str(fleet[key]):
            problems.append(f"{attribute} {head.get_attribute(attribute)}, JSON {fleet[key]}")
    rows = driver.find_elements("css selector", "tr.group:not(.singles)")
    shown = [(r.get_attribute("data-word"), r.get_attribute("data-evidence"),
              int(r.get_attribute("data-devices"))) for r in rows]
    # One device's own damage (a computed CRC no other device shares) is
    # folded into one row once there is more than one such device.
    singles = [g for g in fleet["groups"]
               if g["device_count"] == 1 and "computed CRC" in g["evidence"]]
    folded = len(singles) > 1
    wanted = [(g["word"], g["evidence"], g["device_count"]) for g in fleet["groups"]
              if not (folded and g in singles)]
    if shown != wanted:
        problems.append(f"groups {shown}, JSON {wanted}")
    folds = driver.find_elements("css selector", "tr.group.singles")
    if [int(r.get_attribute("data-devices")) for r in folds] != ([len(singles)] if folded else []):
        problems.append(f"folded rows {len(folds)}, JSON {len(singles)} single-device groups")
    return problems


def check_history_page(driver, expected):
    """The history page's lots, rule breaks and repeats equal what its
    writer says the trend JSON, the lots and the repeats hold; every contents
    link resolves and no picture draws beyond its edge."""
    problems = []
    head = driver.execute_script("""
        const e = document.getElementById('history');
        return e && [Number(e.dataset.lots), Number(e.dataset.breaks), Number(e.dataset.repeats)];""")
    wanted = [len(expected["lots"]), expected["breaks"], len(expected["repeats"])]
    if head != wanted:
        problems.append(f"#history {head} against {wanted}")
    lots = driver.execute_script("""
        return Array.from(document.querySelectorAll('tr.lot')).map(e => [
            e.dataset.lot, Number(e.dataset.images), Number(e.dataset.passed),
            Number(e.dataset.yieldPercent)]);""")
    wanted = [[l["name"], l["images"], l["passed"], l["yieldPercent"]] for l in expected["lots"]]
    if lots != wanted:
        problems.append(f"lots {lots} against {wanted}")
    breaks = driver.execute_script("""
        return Array.from(document.querySelectorAll('tr.break')).map(e => [
            e.dataset.parameter, e.dataset.lot, e.dataset.chart, Number(e.dataset.rule),
            e.querySelector('.fail').textContent]);""")
    wanted = [[c["parameter"], b["lot"], b["chart"], b["rule"], b["text"]]
              for c in expected["charts"] for b in c["breaks"]]
    if not wanted or breaks != wanted:
        problems.append(f"rule breaks {breaks} against {wanted}")
    charts = driver.execute_script("""
        return Array.from(document.querySelectorAll('section.chart')).map(e => [
            e.dataset.parameter, e.dataset.limits === 'true', e.querySelectorAll('img').length]);""")
    wanted = [[c["parameter"], c["baseline"]["limits"], 2 if c["lots"] else 0]
              for c in expected["charts"]]
    if charts != wanted:
        problems.append(f"charts {charts} against {wanted}")
    repeats = driver.execute_script("""
        return Array.from(document.querySelectorAll('tr.repeat')).map(e => [
            e.dataset.plugin, e.dataset.serial, Number(e.dataset.images),
            Number(e.dataset.contents)]);""")
    wanted = [[r["plugin"], r["serial"], r["images"], r["contents"]] for r in expected["repeats"]]
    if repeats != wanted:
        problems.append(f"repeats {repeats} against {wanted}")
    links = contents_links(driver)
    if len(links) != 3 or not all(ok for _, ok in links):
        problems.append(f"contents links {links}")
    clipped = pictures_beyond_their_edge(driver)
    if clipped:
        problems.append(f"pictures drawn beyond their edge: {clipped}")
    overlapping = labels_overlapping(driver)
    if overlapping:
        problems.append(f"labels drawn over each other: {overlapping}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zubcal")
    parser.add_argument("samples")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--screenshot", help="also save the lot page as this PNG")
    parser.add_argument("--lot-dir", help="build the lot in this (new) folder rather than a "
                        "temporary one, so that the page names a lot as a user's would")
    parser.add_argument("--logs", help="folder of bug reports for the fleet page of logcat")
    parser.add_argument("--history", help="program that writes the lot history page of its "
                        "fixture and the JSON of what it shows: WRITER PAGE JSON")
    args = parser.parse_args()

    browser = find_browser()
    driver_path = shutil.which("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        browser = None
    if not browser or not driver_path:
        print("Chromium, chromedriver or Selenium missing: skipped")
        return SKIP

    with tempfile.TemporaryDirectory() as tmp:
        lot = os.path.abspath(args.lot_dir) if args.lot_dir else os.path.join(tmp, "lot")
        os.makedirs(lot)
        for sample, name in [("dw_good", "a_dw_good.bin"), ("dw_wb_off_limits", "b_dw_wb.bin"),
                             ("dw_lsc_crc_broken", "c_dw_lsc.bin"), ("otp_good", "d_otp.bin"),
                             ("otp_good", "e_otp_copy.bin"),
                             ("otp_no_valid_page", "f_otp_no_page.bin")]:
            shutil.copy(os.path.join(args.samples, sample + ".bin"), os.path.join(lot, name))
        stats_file = os.path.join(tmp, "stats.json")
        zubcal(args, ["batch", lot, "--stats-json", stats_file])
        with open(stats_file) as f:
            stats = json.load(f)
        pages = {name: os.path.join(tmp, name + ".html")
                 for name in ("lot", "one", "two", "cut")}
        zubcal(args, ["report", lot, "-o", pages["lot"]])
        zubcal(args, ["report", lot, "--sheets", "1", "-o", pages["cut"]])
        zubcal(args, ["report", os.path.join(lot, "a_dw_good.bin"), "-o", pages["one"]], (0,))
        zubcal(args, ["report", os.path.join(lot, "a_dw_good.bin"),
                      os.path.join(lot, "b_dw_wb.bin"), "-o", pages["two"]])
        fleet = None
        if args.logs:
            fleet_page = os.path.join(tmp, "fleet.html")
            fleet_file = os.path.join(tmp, "fleet.json")
            zubcal(args, ["logcat", "--fleet", args.logs, "--json", "-o", fleet_file,
                          "--html", fleet_page])
            with open(fleet_file) as f:
                fleet = json.load(f)

        history = None
        if args.history:
            history_page = os.path.join(tmp, "history.html")
            history_file = os.path.join(tmp, "history.json")
            subprocess.run(shlex.split(args.emulator) + [args.history, history_page, history_file],
                           check=True, timeout=60)
            with open(history_file) as f:
                history = json.load(f)
            pages["history"] = history_page
            # A factory's history of 40 lots and 32 charts, as its page is read.
            factory_page = os.path.join(tmp, "factory-history.html")
            subprocess.run(shlex.split(args.emulator) + [args.history, "--generated", "40",
                                                         factory_page],
                           check=True, timeout=60, stdout=subprocess.DEVNULL)
            pages["factory history"] = factory_page

        options = webdriver.ChromeOptions()
        options.binary_location = browser
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,1600", f"--user-data-dir={os.path.join(tmp, 'profile')}"):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
        problems = []
        try:
            driver.set_page_load_timeout(30)
            for name, path in pages.items():
                problems += [f"{name} page: {p}" for p in open_page(driver, path)]
            driver.get("file://" + pages["lot"])
            problems += [f"lot page: {p}" for p in check_lot_page(driver, stats)]
            problems += [f"lot page: {p}" for p in check_structure(driver, lot)]
            wanted = len(driver.find_elements("css selector", "section.sheet"))
            driver.get("file://" + pages["cut"])
            problems += [f"cut page: {p}" for p in check_cut_lists(driver, wanted)]
            driver.get("file://" + pages["two"])
            problems += [f"two-image page: {p}" for p in check_refused_diff(driver)]
            if fleet is not None:
                driver.get("file://" + fleet_page)
                problems += [f"fleet page: {p}" for p in check_fleet_page(driver, fleet)]
            if history is not None:
                driver.get("file://" + history_page)
                problems += [f"history page: {p}" for p in check_history_page(driver, history)]
                driver.get("file://" + factory_page)
                problems += [f"factory history page: pictures drawn beyond their edge: {c}"
                             for c in pictures_beyond_their_edge(driver)]
                problems += [f"factory history page: labels drawn over each other: {o}"
                             for o in labels_overlapping(driver)]
            if args.screenshot:
                # The top of the lot page: verdict, yield, spreads, first histograms.
                driver.get("file://" + pages["lot"])
                driver.set_window_size(1280, 1800)
                driver.save_screenshot(args.screenshot)
        finally:
            driver.quit()
    for p in problems:
        print(p)
    print("report pages: " + ("FAILED" if problems else "OK"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
