/*
 * Turns a finished FleetSummary into one HTML page, appended to a single string from top to bottom
 * between page_begin and page_end. A verdict line comes first, then the inputs left out, the
 * outcomes, the failures grouped by evidence and a row per device. The counts come ready in the
 * summary; only the number of failing devices and the number of folded groups are worked out here.
 * Text from the summary passes through html_text, either directly or inside cell, before it joins
 * the markup.
 */
#include <zub_cal_host/report/fleet_page.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/text/number_text.h>

namespace zubcal::report {
namespace {

// Callers hand over plain text, since html_text is applied here; `kind` goes into the attribute as
// it stands, so it has to be a fixed class name. Null leaves the attribute out.
std::string cell(const std::string &text, const char *kind = nullptr) {
    return std::string("<td") + (kind ? std::string(" class=\"") + kind + "\"" : "") + ">" +
           html_text(text) + "</td>";
}

// The space goes in only once `out` holds something, so an empty list gives an empty cell and
// there is no space at the end.
std::string joined(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace

std::string fleet_page_html(const FleetSummary &s, std::string_view where) {
    std::string out = page_begin("Camera calibration across devices' logs", where);
    // What is left after the other three counts: 10 devices with 6 all OK, 1 unproven and 1
    // without lines leave 2. This needs each device in at most one of those counts; the type is
    // unsigned, so a sum above the number of devices would wrap to a huge value.
    const size_t failing = s.devices.size() - s.allOk - s.unproven - s.withoutLines;
    // Devices without calibration lines do not turn the verdict bad by themselves; a failed or
    // unproven one does. The data attributes repeat the counts as bare numbers, apart from the
    // wording.
    out +=
        "<div id=\"fleet\" class=\"verdict" +
        std::string(failing > 0 || s.unproven > 0 ? " bad" : "") + "\" data-devices=\"" +
        std::to_string(s.devices.size()) + "\" data-all-ok=\"" + std::to_string(s.allOk) +
        "\" data-unproven=\"" + std::to_string(s.unproven) + "\" data-without-lines=\"" +
        std::to_string(s.withoutLines) + "\">" +
        html_text(count_text(s.devices.size(), "device", "devices")) + ": " +
        std::to_string(s.allOk) + " all OK (" + html_text(percent_text(s.allOk, s.devices.size())) +
        "), " + std::to_string(failing) + " with a failed block" +
        (s.unproven > 0 ? ", " + std::to_string(s.unproven) + " not proven OK (a decode unfinished)"
                        : std::string()) +
        (s.withoutLines > 0 ? ", " + std::to_string(s.withoutLines) + " without calibration lines"
                            : std::string()) +
        "</div>\n";
    // Inputs in these two lists are named with their problem, so that a device total smaller than
    // the number of inputs can be explained.
    if (!s.unreadable.empty() || !s.notLogs.empty()) {
        out += "<p class=\"note\" id=\"not-counted\">Not counted:";
        for (const auto *list : {&s.unreadable, &s.notLogs}) {
            for (const FleetInput &input : *list) {
                out += " <span class=\"file\">" + html_text(input.source) + "</span> (" +
                       html_text(input.problem) + ")";
            }
        }
        out += "</p>\n";
    }

    out +=
        "<h2 id=\"outcomes\">Devices by outcome</h2>\n<table>\n<tr><th>outcome</th>"
        "<th>devices</th></tr>\n";
    for (const auto &[outcome, count] : s.outcomes) {
        out += "<tr class=\"outcome\" data-outcome=\"" + html_text(outcome) + "\" data-devices=\"" +
               std::to_string(count) + "\">" + cell(outcome, "fail") + "<td class=\"num\">" +
               std::to_string(count) + "</td></tr>\n";
    }
    out += "</table>\n";

    out +=
        "<h2 id=\"groups\">Failures by evidence</h2>\n<p class=\"note\">The same computed CRC "
        "on many devices means the same bytes: one programming batch rather than random "
        "corruption.</p>\n<table>\n<tr><th>word</th><th>status</th><th>evidence</th>"
        "<th>why</th><th>devices</th><th>serial numbers</th><th>logs</th></tr>\n";
    // One device's own damage, row after row, says one thing: fold it.
    size_t singles = 0;
    // Summed before the rows are written, because the loop below has to know whether there is more
    // than one to fold.
    for (const FleetGroup &g : s.groups) singles += g.single();
    for (const FleetGroup &g : s.groups) {
        // A lone single group keeps its full row, as folding it would hide its details and save
        // nothing. With three of them, all three are skipped here and the row after the loop
        // stands for them; both places test `singles > 1`, so no group is lost or shown twice.
        if (singles > 1 && g.single()) continue;
        out += "<tr class=\"group\" data-word=\"" + html_text(g.word) + "\" data-status=\"" +
               html_text(g.status) + "\" data-evidence=\"" + html_text(g.evidence) +
               "\" data-devices=\"" + std::to_string(g.devices.size()) + "\">" + cell(g.word) +
               cell(g.status, "fail") + "<td><code>" + html_text(g.evidence) + "</code></td>" +
               cell(g.text) + "<td class=\"num\">" + std::to_string(g.devices.size()) + "</td>" +
               cell(joined(g.serials)) + "<td class=\"file\">" + html_text(joined(g.devices)) +
               "</td></tr>\n";
    }
    if (singles > 1) {
        // The four spanned columns, the count and two empty cells fill the table's seven columns.
        out += "<tr class=\"group singles\" data-devices=\"" + std::to_string(singles) +
               "\"><td colspan=\"4\">" + html_text(count_text(singles, "device", "devices")) +
               ", each with damage of its own: a computed CRC no other device shares</td>"
               "<td class=\"num\">" +
               std::to_string(singles) + "</td><td></td><td></td></tr>\n";
    }
    out += "</table>\n";

    out +=
        "<h2 id=\"devices\">Devices</h2>\n<table>\n<tr><th>log</th><th>device serial</th>"
        "<th>module serials</th><th>decodes</th><th>failed</th></tr>\n";
    // The last cell takes the first case that fits: failures, then no decodes, then unproven. A
    // device with both a failed block and an unfinished decode therefore shows the failure, and
    // "all OK" needs at least one decode.
    for (const FleetDevice &d : s.devices) {
        out += "<tr><td class=\"file\">" + html_text(d.source) + "</td>" + cell(d.deviceSerial) +
               cell(joined(d.moduleSerials)) + "<td class=\"num\">" + std::to_string(d.decodes) +
               "</td>" +
               (!d.failures.empty() ? cell(joined(d.failures), "fail")
                : d.decodes == 0    ? cell("no calibration lines", "na")
                : d.unproven > 0    ? cell("not proven OK", "fail")
                                    : cell("all OK", "ok")) +
               "</tr>\n";
    }
    out += "</table>\n";
    return out + page_end();
}

}  // namespace zubcal::report
