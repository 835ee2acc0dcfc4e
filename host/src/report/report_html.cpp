// The page frame of the report and its small shared pieces.
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/text/text_table.h>

#include <nlohmann/json.hpp>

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
code { font-family: monospace; overflow-wrap: anywhere; }
.file { font-family: monospace; }
.file > span { white-space: nowrap; }
nav#contents ul { columns: 2; margin: 0.3em 0 1em; }
h1 .where { display: block; font-size: 14px; font-weight: normal; color: #555; }
)";

}  // namespace

// Takes plain text, not markup. Text that already went through here once is copied as it stands,
// which is why contents_html does not call it on the headings it finds.
std::string html_text(std::string_view text) { return markup_text(text); }

// Cuts the name after each '/' and wraps every piece in its own span, with a <wbr> between two
// pieces. "a/b/c.bin" becomes the spans "a/", "b/" and "c.bin" with two break points. The style
// sheet forbids wrapping inside a span. An empty name gives an empty string.
std::string file_html(std::string_view name) {
    std::string out;
    while (!name.empty()) {
        const size_t slash = name.find('/');
        // The slash stays with the piece before it. Each pass therefore takes at least one
        // character, even for a leading '/' or for "//", and the loop must end.
        const size_t end = slash == std::string_view::npos ? name.size() : slash + 1;
        if (!out.empty()) out += "<wbr>";
        out += "<span>" + html_text(name.substr(0, end)) + "</span>";
        name.remove_prefix(end);
    }
    return out;
}

// Turns each three bytes into four digits of six bits and fills the last group with '='. "Man" is
// 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu". Empty input gives an empty
// string.
std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact output length: the count of three-byte groups rounded up, times four. For 4 bytes,
    // (4 + 2) / 3 is 2 in integer division, so 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size, not i < size - 2: the size is unsigned, and the subtraction would
    // wrap for input shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast to uint8_t comes before the shift. A char may be signed, and a byte from 0x80
        // up would otherwise spread ones over the higher bits. With it n stays below 2^24, so n >>
        // 18 needs no mask.
        const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += kDigits[n >> 18];
        out += kDigits[(n >> 12) & 63];
        out += kDigits[(n >> 6) & 63];
        out += kDigits[n & 63];
    }
    // One or two bytes are left here. "M" alone gives "TQ==" and "Ma" gives "TWE=": the missing
    // bytes count as zero bits, and '=' stands where a digit would hold none of the input.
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

// The drawing travels inside the page as a data URI, so the page needs no file beside it. The
// base64 digits hold no quote or angle bracket and go into the attribute as they are, while alt is
// free text and must be escaped.
std::string picture_html(std::string_view svg, std::string_view alt) {
    return "<img alt=\"" + html_text(alt) + "\" src=\"data:image/svg+xml;base64," + base64(svg) +
           "\">";
}

// Leaves the body element open: the caller appends the sections and then page_end, which closes
// it. The title is used twice, for the head and for the h1.
std::string page_begin(std::string_view title, std::string_view where) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        html_text(title) + "</title>\n<style>" + std::string(kStyle) +
        "</style>\n</head>\n<body>\n<h1 id=\"title\">" + html_text(title);
    if (!where.empty()) out += "<span class=\"where\">" + html_text(where) + "</span>";
    return out + "</h1>\n";
}

// Builds the list from the finished sections instead of a list of its own, so it must be called
// after they are written. It finds only headings that begin exactly with <h2 id=", so a heading
// without an id, such as that of an image sheet, is not listed. The id must be the heading's only
// attribute, since all text up to the next "> is taken as the id.
std::string contents_html(const std::vector<std::string_view> &pieces) {
    std::string out = "<nav id=\"contents\"><h2>Contents</h2>\n<ul>\n";
    constexpr std::string_view open = "<h2 id=\"", close = "</h2>";
    for (const std::string_view piece : pieces) {
        for (size_t at = piece.find(open); at != std::string_view::npos;
             at = piece.find(open, at + 1)) {
            const size_t idStart = at + open.size();
            const size_t idEnd = piece.find("\">", idStart);
            // If idEnd is npos, this search starts past the end and gives npos too, so both
            // results can be tested together on the next line. The break there ends the scan of
            // this piece only.
            const size_t end = piece.find(close, idEnd);
            if (idEnd == std::string_view::npos || end == std::string_view::npos) break;
            // Both already markup: the id and the heading as the page has them.
            out += "<li><a href=\"#" + std::string(piece.substr(idStart, idEnd - idStart)) + "\">" +
                   std::string(piece.substr(idEnd + 2, end - idEnd - 2)) + "</a></li>\n";
        }
    }
    return out + "</ul></nav>\n";
}

std::string more_html(uint64_t more) {
    if (more == 0) return {};
    return "<div class=\"note more\">and " + std::to_string(more) + " more</div>";
}

std::string page_end() { return "</body>\n</html>\n"; }

// Any name other than the two tested counts as a failure, so a status added later shows up red and
// not unmarked.
std::string status_cell(std::string_view name) {
    const char *kind = name == "OK" ? "ok" : name == "NOT_AVAILABLE" ? "na" : "fail";
    return "<td class=\"" + std::string(kind) + "\">" + html_text(name) + "</td>";
}

// The link function may be unset, and it may return an empty anchor for a file without a sheet.
// Both give a plain span. The anchor comes without its '#', which is added here.
std::string file_link(const std::string &file, const SheetLink &link) {
    const std::string anchor = link ? link(file) : std::string();
    if (anchor.empty()) return "<span class=\"file\">" + file_html(file) + "</span>";
    return "<a class=\"file\" href=\"#" + html_text(anchor) + "\">" + file_html(file) + "</a>";
}

std::string number_cell(const Json &value) {
    if (value.is_null()) return "<td class=\"num\">-</td>";
    if (value.is_number_float())
        return "<td class=\"num\">" + number_text(value.get<double>()) + "</td>";
    // Integers and booleans end up here, and their JSON text is already exact. A string would keep
    // its JSON quotes.
    return "<td class=\"num\">" + html_text(value.dump()) + "</td>";
}

std::string statistic_cell(const Json &value) {
    // Null and integers go on to number_cell, so a missing statistic shows as "-".
    if (!value.is_number_float()) return number_cell(value);
    return "<td class=\"num\">" + statistic_text(value.get<double>()) + "</td>";
}

std::string percent_cell(const Json &value) {
    // Tests is_number, not is_number_float as statistic_cell does, so an integer also gets its
    // percent text. Null still falls through to "-".
    if (!value.is_number()) return number_cell(value);
    return "<td class=\"num\">" + percent_text(value.get<double>()) + "</td>";
}

// Opens the table and leaves it open for the summary_row_html rows and summary_table_end. The
// columns here and the cells there must keep the same order: file, plug-in, status words, serial
// number, error.
std::string summary_table_begin(uint64_t images) {
    std::string out = "<h2 id=\"images\">Every image</h2>\n<p class=\"note\">" +
                      count_text(images, "image", "images") +
                      " in the order they were given; a linked file has its sheet below."
                      "</p>\n<table id=\"image-table\"><tr><th>file</th><th>plug-in</th>";
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        out += "<th>" + std::string(kBatchColumns[kFirstStatusColumn + w].name) + "</th>";
    }
    return out + "<th>serial number</th><th>error</th></tr>\n";
}

std::string summary_row_html(const LotImage &image, const std::string &anchor) {
    std::string out = "<tr><td>";
    // The caller already knows the anchor, so the function passed ignores its argument. It holds
    // the anchor by reference, which is enough as file_link calls it before returning. An empty
    // anchor gives the name without a link.
    out += file_link(image.file, [&](const std::string &) { return anchor; });
    out += "</td><td>" + html_text(image.plugin.empty() ? "-" : image.plugin) + "</td>";
    // One cell for each entry, with "-" for a block that has no status, so that the serial number
    // and error stay under their headings.
    for (const std::optional<int32_t> &code : image.status) {
        out += code ? status_cell(status_name(*code)) : "<td>-</td>";
    }
    out += "<td>" + html_text(image.serialNumber.value_or("")) + "</td><td class=\"fail\">" +
           html_text(image.error) + "</td></tr>\n";
    return out;
}

std::string summary_table_end() { return "</table>\n"; }

// The list may hold only the first of the failing images, while total counts them all. total must
// not be below the list's length, because the last line subtracts the two as unsigned numbers.
std::string failures_html(const std::vector<LotImage> &failures, uint64_t total,
                          const SheetLink &link) {
    std::string out = "<h2 id=\"failures\">Images not OK</h2>\n";
    if (total == 0) return out + "<p class=\"ok\">Every image decoded with every block OK.</p>\n";
    out += "<p id=\"failure-count\" data-images=\"" + std::to_string(total) + "\">" +
           count_text(total, "image", "images") + " not OK" +
           (failures.size() < total ? "; the first " + std::to_string(failures.size()) + " below"
                                    : std::string()) +
           ".</p>\n<table><tr><th>file</th><th>what failed</th></tr>\n";
    for (const auto &f : failures) {
        // The error text comes first, then each status word that is set and not OK, joined by
        // commas. The separator depends on whether anything was written before, so an image
        // without an error text does not start with ", ".
        std::string what = f.error;
        for (size_t w = 0; w < kStatusColumnCount; ++w) {
            if (!f.status[w] || *f.status[w] == OK) continue;
            what += (what.empty() ? "" : ", ") +
                    std::string(kBatchColumns[kFirstStatusColumn + w].name) + " " +
                    status_name(*f.status[w]);
        }
        out += "<tr class=\"failure\"><td>" + file_link(f.file, link) + "</td><td>" +
               html_text(what) + "</td></tr>\n";
    }
    out += "</table>\n";
    return out + more_html(total - failures.size());
}

std::string sheets_heading_html(size_t shown, size_t wanted) {
    std::string out = "<h2 id=\"sheets\">Image sheets</h2>\n<p class=\"note\">";
    if (shown == 0) return out + "No image needs a sheet: none failed or stands out.</p>\n";
    out += count_text(shown, "sheet", "sheets") +
           ": one for each kind of failure of each plug-in first, then outliers, then more "
           "failing images. Each was decoded again, on its own, for this page.</p>\n";
    // The test keeps the unsigned subtraction from wrapping when shown is above wanted. With 40
    // shown of 55 wanted the note says "and 15 more".
    return out + more_html(wanted > shown ? wanted - shown : 0);
}

}  // namespace zubcal::report
