/*
 * Turns a fleet summary into one complete HTML page by appending to a single string: a verdict
 * box, a table of outcomes, a table of failure groups and a table of devices, between page_begin
 * and page_end. Names and texts from the summary stay raw until they are written, where html_text
 * escapes them, either directly or through cell. The main counts are written twice, as visible
 * text and as data- attributes that a script or test can read back.
 */
#include <zub_cal_host/report/fleet_page.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/text/number_text.h>

namespace zubcal::report {
namespace {

// Escapes text but writes kind as it is, so kind must be a fixed class name; null leaves the class
// attribute out.
std::string cell(const std::string &text, const char *kind = nullptr) {
    return std::string("<td") + (kind ? std::string(" class=\"") + kind + "\"" : "") + ">" +
           html_text(text) + "</td>";
}

// Joins without escaping, so the result must still go through cell or html_text. An empty list
// gives an empty string.
std::string joined(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace

std::string fleet_page_html(const FleetSummary &s, std::string_view where) {
    std::string out = page_begin("Camera calibration across devices' logs", where);
    // The rest after the two other groups: 10 devices, 7 all OK and 1 without lines leave 2. The
    // arithmetic is unsigned, so the two groups must not overlap or the result wraps. Devices
    // without lines are named in the text but do not turn the box red.
    const size_t failing = s.devices.size() - s.allOk - s.withoutLines;
    out +=
        "<div id=\"fleet\" class=\"verdict" + std::string(failing > 0 ? " bad" : "") +
        "\" data-devices=\"" + std::to_string(s.devices.size()) + "\" data-all-ok=\"" +
        std::to_string(s.allOk) + "\" data-without-lines=\"" + std::to_string(s.withoutLines) +
        "\">" + html_text(count_text(s.devices.size(), "device", "devices")) + ": " +
        std::to_string(s.allOk) + " all OK (" + html_text(percent_text(s.allOk, s.devices.size())) +
        "), " + std::to_string(failing) + " with a failed block" +
        (s.withoutLines > 0 ? ", " + std::to_string(s.withoutLines) + " without calibration lines"
                            : std::string()) +
        "</div>\n";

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
    // The count shown is the length of g.devices, whose names fill the last column. The serials
    // are a list of their own and need not have the same length.
    for (const FleetGroup &g : s.groups) {
        out += "<tr class=\"group\" data-word=\"" + html_text(g.word) + "\" data-status=\"" +
               html_text(g.status) + "\" data-evidence=\"" + html_text(g.evidence) +
               "\" data-devices=\"" + std::to_string(g.devices.size()) + "\">" + cell(g.word) +
               cell(g.status, "fail") + "<td><code>" + html_text(g.evidence) + "</code></td>" +
               cell(g.text) + "<td class=\"num\">" + std::to_string(g.devices.size()) + "</td>" +
               cell(joined(g.serials)) + "<td class=\"file\">" + html_text(joined(g.devices)) +
               "</td></tr>\n";
    }
    out += "</table>\n";

    out +=
        "<h2 id=\"devices\">Devices</h2>\n<table>\n<tr><th>log</th><th>device serial</th>"
        "<th>module serials</th><th>decodes</th><th>failed</th></tr>\n";
    // Failures decide the last cell first. Only with none does the number of decodes matter: 3
    // decodes give "all OK", 0 decodes give the grey "no calibration lines", so a silent log is
    // not taken for a good one.
    for (const FleetDevice &d : s.devices) {
        out += "<tr><td class=\"file\">" + html_text(d.source) + "</td>" + cell(d.deviceSerial) +
               cell(joined(d.moduleSerials)) + "<td class=\"num\">" + std::to_string(d.decodes) +
               "</td>" +
               (d.failures.empty() ? cell(d.decodes > 0 ? "all OK" : "no calibration lines",
                                          d.decodes > 0 ? "ok" : "na")
                                   : cell(joined(d.failures), "fail")) +
               "</tr>\n";
    }
    out += "</table>\n";
    return out + page_end();
}

}  // namespace zubcal::report
