// One image's overview sheet, and the difference of two images.
#include <zub_cal_host/core/hex_text.h>
#include <zub_cal_host/plot/plots.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/text/text_table.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "report_parts.h"

namespace zubcal::report {
namespace {

std::string cell(std::string_view text) { return "<td>" + html_text(text) + "</td>"; }

std::string status_words_html(const CalStatus &status) {
    std::string out =
        "<h3>Status words</h3>\n<table><tr><th>word</th><th>block</th><th>status</th></tr>\n";
    // Each entry of kStatusWords holds a pointer to a member of CalStatus, so status.*word.field
    // reads the word that belongs to the name. All words are listed here, while the verdict of the
    // sheet looks only at the decoded blocks.
    for (const auto &word : kStatusWords) {
        out += "<tr>" + cell(word.name) + cell(word.block) +
               status_cell(status_name(status.*word.field)) + "</tr>\n";
    }
    return out + "</table>\n";
}

std::string mnf_html(const MnfData &mnf) {
    std::string out = "<h3>Manufacturing information</h3>\n<table>\n";
    // Kept in a variable because items() only refers to the object. Called on a temporary inside
    // the range-for, it could be left with a destroyed object before C++23.
    const Json fields = record_json(mnf);
    for (const auto &[key, value] : fields.items()) {
        if (key == "reserved") continue;
        out += "<tr><th>" + html_text(key) + "</th><td>" +
               html_text(value.is_string() ? value.get<std::string>() : value.dump()) +
               "</td></tr>\n";
    }
    return out + "</table>\n";
}

// The image check: per block its CRCs and its limit tests with their bounds.
std::string check_html(const ImageCheck &check) {
    std::string out =
        "<h3>Image check</h3>\n<p class=\"note\">Every block as the plug-in reads it: the CRCs it "
        "tests (CRC-16, polynomial 0x8005; the stored reference must equal one reading), then its "
        "limit tests, and the status it will report.</p>\n"
        "<table class=\"check\"><tr><th>block</th><th>status</th><th>CRCs</th><th>limit "
        "tests</th><th>reason</th></tr>\n";
    // Each block becomes one row. Its CRCs and limit tests are gathered in two strings, because
    // their number varies and both must fit into one cell each.
    for (const auto &b : check.blocks) {
        std::string crcs, tests;
        for (const auto &c : b.crcs) {
            // The range is written as first+length, not as first to last: "16+32" means 32 bytes
            // from byte 16. Both CRC readings are shown beside the stored value, so a mismatch can
            // be studied from the page alone.
            crcs += "<div class=\"" + std::string(c.matches() ? "ok" : "fail") + "\">" +
                    html_text(c.name) + " bytes " + std::to_string(c.first) + "+" +
                    std::to_string(c.length) + ": stored " + hex_number(c.reference) + ", UMTS " +
                    hex_number(c.umts) + ", ARC " + hex_number(c.arc) +
                    (c.matches() ? " ✓" : " ✗") + "</div>";
        }
        for (const auto &t : b.tests) {
            // Reads as a comparison: name, value, operator, bound. The operator goes through
            // html_text because a sign such as '<' would otherwise be taken as the start of a tag.
            tests += "<div class=\"" + std::string(t.passed ? "ok" : "fail") + "\">" +
                     html_text(t.name) + ": " + number_text(t.value) + " " + html_text(t.op) + " " +
                     number_text(t.bound) + (t.passed ? " ✓" : " ✗") + "</div>";
        }
        out += "<tr>" + cell(b.word.name) + status_cell(status_name(b.status)) + "<td>" + crcs +
               "</td><td>" + tests + "</td>" + cell(b.reason) + "</tr>\n";
    }
    out += "</table>\n";
    // Appends to out directly, so the two calls below fix the order on the page. An empty list
    // writes nothing at all, which is not the same as pages that were examined and found invalid:
    // those end in "no page valid".
    const auto pages = [&](const char *what, const std::vector<PageCheck> &list,
                           std::optional<size_t> chosen) {
        if (list.empty()) return;
        out += "<p>" + std::string(what) + " pages: ";
        for (const auto &p : list) {
            // A one-byte flag needs four characters and the terminator: 1 gives "0x01". snprintf
            // would cut a longer text instead of writing past the array.
            char flag[8];
            std::snprintf(flag, sizeof flag, "0x%02x", p.flag);
            out += "page " + std::to_string(p.page) + " (flag " + flag + ", " +
                   std::string(page_verdict_name(p.verdict)) + ") ";
        }
        // Tests whether a page was chosen, not its number, so page 0 counts as read.
        out += chosen ? "; page " + std::to_string(*chosen) + " read" : "; no page valid";
        out += "</p>\n";
    };
    pages("Information", check.infoPages, check.infoPage);
    pages("Lens-shading", check.lscPages, check.lscPage);
    return out;
}

// White balance and auto focus are optional on their own, and each adds its gauges only when it
// was read. Without any gauge the result is empty, heading included.
std::string gauges_html(const std::string &name, const ImageCheck &check) {
    plot::GaugeChart chart;
    chart.title = name + "  white balance and auto focus against their limits";
    if (check.wb) {
        const WbReading &wb = *check.wb;
        const auto gauge = [&](const char *label, float value, float low, float high) {
            // Both bounds belong to the window: a value equal to low or high passes. A NaN fails,
            // since every comparison with it is false.
            chart.gauges.push_back({label, value, low, high, value >= low && value <= high});
        };
        gauge("unit R/G", wb.unit[0], wb.rgLow, wb.rgHigh);
        gauge("unit B/G", wb.unit[1], wb.bgLow, wb.bgHigh);
    }
    if (check.af) {
        // Each position is converted to double before subtracting, so a macro position below the
        // infinity position gives a negative stroke instead of a wrapped integer: 300 - 500 is
        // -200.
        const double stroke = double(check.af->macroPos) - double(check.af->infPos);
        // The stroke has a lower bound of 0 and no upper one. Unlike the ratios, it must be
        // strictly above its bound, so a stroke of exactly 0 fails.
        chart.gauges.push_back(
            {"AF stroke (macro - infinity)", stroke, 0.0, std::nullopt, stroke > 0});
    }
    if (chart.gauges.empty()) return {};
    return "<h3>White balance and auto focus</h3>\n<div class=\"pictures\">" +
           picture_html(plot::gauge_chart_svg(chart), chart.title) + "</div>\n";
}

// Copies the values into doubles, which hold every float and uint16_t exactly, so the map no
// longer depends on the record. The caller must see to it that there are rows * cols values.
template <class T>
plot::Map make_map(std::string title, size_t rows, size_t cols, std::span<const T> values) {
    return {std::move(title), rows, cols, std::vector<double>(values.begin(), values.end())};
}

// Expects a record whose data is valid; image_sheet_html tests that before the call.
std::string lsc_html(const std::string &name, const LSCData &lsc) {
    plot::MapSet set;
    set.title = name + "  lens shading";
    set.subtitle = "one colour scale for all four channels";
    set.unit = "gain";
    for (int k = 0; k < LSC_TABLE_COUNT; ++k) {
        // The span type is spelt out because T is deduced from std::span<const T>, and deduction
        // does not turn another array type into a span.
        set.maps.push_back(make_map("channel " + std::to_string(k), kLscGridHeight, kLscGridWidth,
                                    std::span<const float>(lsc.gainTables[k])));
    }
    return "<h3>Lens shading</h3>\n<p class=\"note\">The image gives the four tables no colour "
           "names: channel 0 to 3 are the tables in the order the record holds them, each a "
           "17x13 grid.</p>\n<div class=\"pictures\">" +
           picture_html(plot::map_set_svg(set), set.title) + "</div>\n";
}

std::string pdaf_html(const std::string &name, const PDAFData &p) {
    plot::MapSet set;
    set.title = name + "  PDAF maps";
    // Each map gets its own colour range. Gains and DCC values are different quantities, and on a
    // shared scale the one with the smaller range would look flat.
    set.scale = plot::Scale::each;
    const auto add = [&](const char *title, size_t w, size_t h, std::span<const uint16_t> map) {
        // The sizes come from the record, so a map is drawn only if it is not empty and its
        // entries fill the grid exactly. make_map takes rows first: a map 8 wide and 6 high needs
        // 48 entries and is passed as 6 rows by 8 columns.
        if (w * h != 0 && map.size() == w * h) set.maps.push_back(make_map(title, h, w, map));
    };
    add("left gain", p.mapWidth, p.mapHeight, pdaf_left_map(p));
    add("right gain", p.mapWidth, p.mapHeight, pdaf_right_map(p));
    add("DCC", p.dccWidth, p.dccHeight, pdaf_dcc_map(p));
    if (set.maps.empty()) return "<h3>PDAF</h3>\n<p>No map to draw.</p>\n";
    return "<h3>PDAF</h3>\n<p class=\"note\">Gain maps " + std::to_string(p.mapWidth) + "x" +
           std::to_string(p.mapHeight) + ", DCC map " + std::to_string(p.dccWidth) + "x" +
           std::to_string(p.dccHeight) +
           ", each on its own colour scale.</p>\n<div class=\"pictures\">" +
           picture_html(plot::map_set_svg(set), set.title) + "</div>\n";
}

std::string record_values_html(const DecodeResult &r) {
    std::string rows;
    const auto add = [&](const char *record, const Json &j) {
        for (const auto &[key, value] : j.items()) {
            // Keeps the plain values only: arrays and nested objects do not fit a cell. The test
            // is on the prefix, so numbered reserved fields are left out too, while mnf_html skips
            // just the exact name.
            if (key.starts_with("reserved") || value.is_array() || value.is_object()) continue;
            rows += "<tr>" + cell(record) + cell(key) + number_cell(value) + "</tr>\n";
        }
    };
    if (r.wb) {
        const Json wb = record_json(*r.wb);
        add("WBData", wb);
    }
    if (r.af) {
        const Json af = record_json(*r.af);
        add("AFData", af);
    }
    // With neither record present there is nothing to list, and the heading is left out as well.
    if (rows.empty()) return {};
    return "<h3>Decoded "
           "values</h3>\n<table><tr><th>record</th><th>field</th><th>value</th></tr>\n" +
           rows + "</table>\n";
}

}  // namespace

// Writes the sheet as one section whose id is the anchor that file_link points to, so both must
// use the same text. The parts follow from general to detailed: verdict, manufacturing data,
// status words, checks, values and pictures. Every return must close the section.
std::string image_sheet_html(const SheetInput &s) {
    // The result is tested first, as the later terms read through it. An image with an error text
    // is not OK even if every block is.
    const bool ok = s.result && s.error.empty() && s.result->allOk();
    std::string out = "<section class=\"sheet\" id=\"" + html_text(s.anchor) + "\" data-file=\"" +
                      html_text(s.name) + "\">\n<h2><span class=\"file\">" + file_html(s.name) +
                      "</span></h2>\n";
    // Without a result only the error can be shown. Everything after this return relies on
    // s.result being set.
    if (!s.result) {
        return out + "<p class=\"verdict bad\">Not decoded: " + html_text(s.error) +
               "</p>\n</section>\n";
    }
    const DecodeResult &r = *s.result;
    // Built as plain text and escaped once as a whole further down, so no part may be escaped
    // here.
    std::string verdict =
        "plug-in " + r.pluginName + ", " + std::to_string(r.imageSize) + " bytes: ";
    if (ok) {
        verdict += "every block OK";
    } else {
        std::string failed;
        // Goes over the decoded blocks only, so a block that this image does not have is not
        // reported as failed.
        for (const auto &word : r.decodedBlocks()) {
            const int32_t code = r.status.*word.field;
            if (code != OK)
                failed +=
                    (failed.empty() ? "" : ", ") + std::string(word.name) + " " + status_name(code);
        }
        // An empty list at this point does not mean success, because ok was false: no failing
        // block was found, and the verdict says that none was decoded.
        verdict += failed.empty() ? "no block decoded" : failed;
    }
    out += "<p class=\"verdict" + std::string(ok ? "" : " bad") + "\">" + html_text(verdict) +
           "</p>\n";
    if (r.mnf) out += mnf_html(*r.mnf);
    out += status_words_html(r.status);
    // The check is optional and used twice, here for its tables and below for the gauges, so that
    // all pictures come after the text tables.
    if (s.check) out += check_html(*s.check);
    out += record_values_html(r);
    if (s.check) out += gauges_html(s.name, *s.check);
    // A record can be present without valid data. Drawing it would show maps that say nothing
    // about the image, so both picture parts also ask for dataValid to be 1.
    if (r.lsc && r.lsc->dataValid == 1) out += lsc_html(s.name, *r.lsc);
    if (r.pdaf && r.pdaf->dataValid == 1) out += pdaf_html(s.name, *r.pdaf);
    return out + "</section>\n";
}

namespace {

// A value of the difference tables: texts as they are, numbers as every
// text writes them, "-" where a side does not hold it.
std::string diff_value_text(const Json &j) {
    if (j.is_null()) return "-";
    if (j.is_string()) return j.get<std::string>();
    // Only floating-point values need number_text. Integers and booleans fall through to dump,
    // which writes them exactly.
    if (j.is_number_float()) return number_text(j.get<double>());
    return j.dump();
}

std::string refusal_html(bool a, bool b) {
    // Returns an empty cell and not an empty string, so that the row keeps its four columns when
    // neither side was refused.
    if (!a && !b) return "<td></td>";
    return "<td class=\"fail refused\">" + html_text(refusal_text(a, b)) + "</td>";
}

std::string stored_html(const RecordDiff &diff) {
    if (diff.stored.empty()) return {};
    std::string out =
        "<h3>Values the images hold</h3>\n<p class=\"note\">Read from the image bytes: for a "
        "block the plug-in refused, its record is cleared and says nothing of the image.</p>\n"
        "<table id=\"stored-values\"><tr><th>value</th><th>A</th><th>B</th><th></th></tr>\n";
    for (const auto &v : diff.stored) {
        out += "<tr class=\"stored\" data-value=\"" + html_text(v.name) + "\">" + cell(v.name) +
               "<td class=\"num\">" + html_text(diff_value_text(v.a)) + "</td><td class=\"num\">" +
               html_text(diff_value_text(v.b)) + "</td>" + refusal_html(v.refusedA, v.refusedB) +
               "</tr>\n";
    }
    return out + "</table>\n";
}

}  // namespace

// Compares in three steps: a table of status words, records and fields, then the values held in
// the image bytes, then the maps. The verdict comes from diff.identical(). There are three
// returns, and each one closes the section.
std::string diff_html(const RecordDiff &diff, const std::string &nameA, const std::string &nameB) {
    // The class attribute of the verdict is left open after "verdict". Both endings of the
    // conditional close it, one at once and the other after adding " bad".
    std::string out = "<section id=\"diff\">\n<h2>Differences</h2>\n<p>A <span class=\"file\">" +
                      file_html(nameA) + "</span> (plug-in " + html_text(diff.pluginA) +
                      "), B <span class=\"file\">" + file_html(nameB) + "</span> (plug-in " +
                      html_text(diff.pluginB) + ")</p>\n<p class=\"verdict" +
                      std::string(diff.identical() ? "\">Records and status words are identical."
                                                   : " bad\">The records differ.") +
                      "</p>\n";
    // Map differences are not part of this test: they have their own table below, and counting
    // them here could leave a table with a head and no rows.
    if (!diff.status.empty() || !diff.fields.empty() || !diff.records.empty()) {
        out += "<table><tr><th>what</th><th>A</th><th>B</th></tr>\n";
        for (const auto &s : diff.status)
            out += "<tr>" + cell(s.word) + cell(s.a) + cell(s.b) + "</tr>\n";
        for (const auto &r : diff.records) {
            out += "<tr>" + cell(r.record) + cell(r.inA ? "present" : "absent") +
                   cell(r.inB ? "present" : "absent") + "</tr>\n";
        }
        for (const auto &f : diff.fields) {
            out += "<tr>" + cell(f.path) + cell(diff_value_text(f.a)) + cell(diff_value_text(f.b)) +
                   "</tr>\n";
        }
        out += "</table>\n";
    }
    out += stored_html(diff);
    if (diff.maps.empty()) return out + "</section>\n";
    out +=
        "<h3>Maps, B - A</h3>\n<table><tr><th>map</th><th>entries differing</th><th>max |B - "
        "A|</th><th>at column, row</th></tr>\n";
    // Lens-shading and PDAF maps are kept in separate pictures because they scale differently: one
    // range for all lens-shading channels, but one range for each PDAF map.
    plot::MapSet lsc, pdaf;
    lsc.title = "lens shading, B - A";
    lsc.subtitle = "channel 0 to 3 in record order, one scale";
    pdaf.title = "PDAF maps, B - A";
    pdaf.scale = plot::Scale::each;
    // B - A can be negative as well as positive, so the palette must show the sign. The loop runs
    // over pointers, so it changes the two sets themselves and not copies.
    for (auto *set : {&lsc, &pdaf}) set->palette = plot::Palette::diverging;
    for (const auto &m : diff.maps) {
        // Starts a row of four columns and leaves it open. Every branch below must fill the other
        // three, with a colspan of 3 or three cells, and close the row.
        out += "<tr class=\"map-diff\" data-map=\"" + html_text(m.path) + "\">" + cell(m.path);
        // Must come before the other tests. A refused block has a cleared record, and comparing
        // that would report differences, or even a match, that the images do not have.
        if (m.refusedA || m.refusedB) {
            out += "<td colspan=\"3\" class=\"fail refused\">" +
                   html_text(refusal_text(m.refusedA, m.refusedB)) +
                   ": its record is cleared</td></tr>\n";
            continue;
        }
        // Without equal grids there is no entry-by-entry difference, so only the two sizes are
        // given, each as width x height.
        if (!m.comparable) {
            out += "<td colspan=\"3\">grids differ: " + std::to_string(m.widthA) + "x" +
                   std::to_string(m.heightA) + " and " + std::to_string(m.widthB) + "x" +
                   std::to_string(m.heightB) + "</td></tr>\n";
            continue;
        }
        if (!m.differs()) {
            out += "<td colspan=\"3\" class=\"ok\">identical</td></tr>\n";
            continue;
        }
        // The position is that of the largest difference, written column first: "4, 2" is column
        // 4, row 2.
        out += "<td class=\"num\">" + std::to_string(m.differing) + "</td><td class=\"num\">" +
               number_text(m.maxAbs) + "</td>" +
               cell(std::to_string(m.column) + ", " + std::to_string(m.row)) + "</tr>\n";
        // The grid of A stands for both, as maps that cannot be compared have already left the
        // loop.
        const auto rows = static_cast<size_t>(m.heightA), cols = static_cast<size_t>(m.widthA);
        // The row is complete by now, so skipping here drops only the picture. It does so when
        // there are no entries or when they do not fill the grid.
        if (rows * cols == 0 || m.difference.size() != rows * cols) continue;
        // The path decides the picture: those starting with "lsc" go to lens shading, all others
        // to PDAF. It is a reference, so the map is added to the set declared above.
        plot::MapSet &set = m.path.starts_with("lsc") ? lsc : pdaf;
        set.maps.push_back({m.path, rows, cols, m.difference});
    }
    out += "</table>\n";
    if (lsc.maps.empty() && pdaf.maps.empty()) return out + "</section>\n";
    out += "<div class=\"pictures\">";
    for (const auto *set : {&lsc, &pdaf}) {
        // A set can be empty when only the other family of maps differs, and no picture is drawn
        // for it.
        if (!set->maps.empty()) out += picture_html(plot::map_set_svg(*set), set->title);
    }
    return out + "</div>\n</section>\n";
}

}  // namespace zubcal::report
