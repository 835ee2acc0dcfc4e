// The page frame of the report and its small shared pieces.
#include <zub_cal_host/report_page.h>
#include <zub_cal_host/text_escape.h>
#include <zub_cal_host/text_table.h>

#include "report_parts.h"

namespace zubcal::report {
namespace {

// Styles for screen and print; no web fonts, nothing fetched.
constexpr std::string_view kStyle = R"(
body { font-family: sans-serif; font-size: 14px; margin: 1.5em; color: #222; max-width: 1400px; }
h1 { font-size: 22px; } h2 { font-size: 18px; border-bottom: 1px solid #ccc; margin-top: 2em; }
h3 { font-size: 15px; margin-bottom: 0.3em; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.ok { color: #176f2c; } .fail { color: #b00020; font-weight: bold; } .na { color: #777; }
.verdict { font-size: 16px; padding: 0.5em 0.8em; border-left: 6px solid #176f2c; background: #f3faf4; }
.verdict.bad { border-left-color: #b00020; background: #fdf1f2; }
.note { color: #555; font-size: 13px; }
.pictures { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
.pictures img { max-width: 100%; height: auto; border: 1px solid #eee; }
section.sheet { border-top: 3px solid #888; margin-top: 2.5em; }
code, .file { font-family: monospace; word-break: break-all; }
)";

}  // namespace

// The one escaping step for this page: the functions below pass names, errors and anchors through
// it, and their callers hand over raw text.
std::string html_text(std::string_view text) { return markup_text(text); }

// Packs three bytes into 24 bits and writes them as four digits of six bits each. The bytes 4D 61
// 6E split into 19, 22, 5 and 46, which gives TWFu. The reserved size is exact, as a partial group
// also takes four characters.
std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte from 80 up would otherwise turn negative
        // and set bits of its neighbours.
        const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += kDigits[n >> 18];
        out += kDigits[(n >> 12) & 63];
        out += kDigits[(n >> 6) & 63];
        out += kDigits[n & 63];
    }
    // One or two bytes are left over. The missing ones count as zero bits, and padding fills the
    // group to four: 4D alone gives TQ==, and 4D 61 gives TWE=.
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += kDigits[n >> 18];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// As an image the SVG is a document of its own, so its ids cannot clash with those of other
// pictures on the page. Base64 holds no quotes, so the data needs no escaping inside the
// attribute.
std::string picture_html(std::string_view svg, std::string_view alt) {
    return "<img alt=\"" + html_text(alt) + "\" src=\"data:image/svg+xml;base64," + base64(svg) +
           "\">";
}

// Leaves the body open: the sections follow, and page_end must come last to close it.
std::string page_begin(std::string_view title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           html_text(title) + "</title>\n<style>" + std::string(kStyle) +
           "</style>\n</head>\n<body>\n<h1>" + html_text(title) + "</h1>\n";
}

std::string page_end() { return "</body>\n</html>\n"; }

// Any name other than the two known here is shown as a failure, so a new status stands out until
// it is given a style.
std::string status_cell(std::string_view name) {
    const char *kind = name == "OK" ? "ok" : name == "NOT_AVAILABLE" ? "na" : "fail";
    return "<td class=\"" + std::string(kind) + "\">" + html_text(name) + "</td>";
}

// Plain text when no link function is set or when it returns an empty anchor for the file, so the
// page has no link without a target name.
std::string file_link(const std::string &file, const SheetLink &link) {
    const std::string anchor = link ? link(file) : std::string();
    if (anchor.empty()) return "<span class=\"file\">" + html_text(file) + "</span>";
    return "<a class=\"file\" href=\"#" + html_text(anchor) + "\">" + html_text(file) + "</a>";
}

// Null becomes a dash. Other values that are not floats are printed as JSON, so a string keeps its
// quotes, which are then escaped.
std::string number_cell(const Json &value) {
    if (value.is_null()) return "<td class=\"num\">-</td>";
    if (value.is_number_float())
        return "<td class=\"num\">" + number_text(value.get<double>()) + "</td>";
    return "<td class=\"num\">" + html_text(value.dump()) + "</td>";
}

// Opens a table that summary_row_html fills row by row and summary_table_end closes. The number of
// images is printed above the rows, so it must be known before the first of them.
std::string summary_table_begin(uint64_t images) {
    std::string out = "<h2 id=\"images\">Every image</h2>\n<p class=\"note\">" +
                      std::to_string(images) +
                      " images in the order they were given; a linked file has its sheet below."
                      "</p>\n<table id=\"image-table\"><tr><th>file</th><th>plug-in</th>";
    // The first five status words, in the same order as the loop in summary_row_html; the two must
    // change together or cells end up under the wrong heading.
    for (size_t i = 0; i < 5; ++i) out += "<th>" + std::string(kStatusWords[i].name) + "</th>";
    return out + "<th>serial number</th><th>error</th></tr>\n";
}

std::string summary_row_html(const LotImage &image, const std::string &anchor) {
    std::string out = "<tr><td>";
    out += anchor.empty() ? "<span class=\"file\">" + html_text(image.file) + "</span>"
                          : "<a class=\"file\" href=\"#" + html_text(anchor) + "\">" +
                                html_text(image.file) + "</a>";
    out += "</td><td>" + html_text(image.plugin.empty() ? "-" : image.plugin) + "</td>";
    for (size_t i = 0; i < 5; ++i) {
        // Looked up by name, so the order inside the image does not matter; a word the image lacks
        // gets a dash and keeps the columns in line.
        const auto found =
            std::find_if(image.status.begin(), image.status.end(),
                         [&](const auto &s) { return s.first == kStatusWords[i].name; });
        out += found == image.status.end() ? "<td>-</td>" : status_cell(found->second);
    }
    out += "<td>" + html_text(image.serialNumber.value_or("")) + "</td><td class=\"fail\">" +
           html_text(image.error) + "</td></tr>\n";
    return out;
}

std::string summary_table_end() { return "</table>\n"; }

// total counts all failing images, while failures may hold only the first of them. With 250 in
// total and 100 in the list, the text says that the first 100 are below.
std::string failures_html(const std::vector<LotImage> &failures, uint64_t total,
                          const SheetLink &link) {
    std::string out = "<h2 id=\"failures\">Images not OK</h2>\n";
    if (total == 0) return out + "<p class=\"ok\">Every image decoded with every block OK.</p>\n";
    out += "<p id=\"failure-count\" data-images=\"" + std::to_string(total) + "\">" +
           std::to_string(total) + " images not OK" +
           (failures.size() < total ? "; the first " + std::to_string(failures.size()) + " below"
                                    : std::string()) +
           ".</p>\n<table><tr><th>file</th><th>what failed</th></tr>\n";
    for (const auto &f : failures) {
        // The error comes first, then each status word that is not OK, joined by commas.
        // NOT_AVAILABLE is listed as well, although status_cell does not colour it as a failure.
        std::string what = f.error;
        for (const auto &[word, name] : f.status) {
            if (name != "OK") what += (what.empty() ? "" : ", ") + word + " " + name;
        }
        out += "<tr class=\"failure\"><td>" + file_link(f.file, link) + "</td><td>" +
               html_text(what) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

// wanted is the number of sheets before any cut: 20 shown of 35 wanted adds "15 more not shown".
// The comparison also keeps the unsigned subtraction from wrapping.
std::string sheets_heading_html(size_t shown, size_t wanted) {
    std::string out = "<h2 id=\"sheets\">Image sheets</h2>\n<p class=\"note\">";
    if (shown == 0) return out + "No image needs a sheet: none failed or stands out.</p>\n";
    out += std::to_string(shown) + " sheets: failing images, then outliers";
    if (wanted > shown) out += " (" + std::to_string(wanted - shown) + " more not shown)";
    return out + ". Each was decoded again, on its own, for this page.</p>\n";
}

}  // namespace zubcal::report
