// The report page: one self-contained HTML file that opens anywhere (from a
// USB stick, as a mail attachment) with no network, no other files and no
// script. Styles sit in the page; every picture is an SVG from plots.h,
// carried as a data: URI in an <img>, so that the ids and styles of one
// picture cannot reach another.
//
// The page is written in pieces, in page order, so that a lot of any size
// streams through: page_begin(), the sections, page_end(). Values a reader
// or a program may want to check carry data- attributes and ids:
//   #yield             data-images, data-all-ok, data-yield-percent
//   tr.repeat          data-plugin, data-serial, data-images
//   tr.outlier         data-parameter, data-file, data-value, data-kind
//   section.sheet      id (the anchor its links use), data-file
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/check/record_diff.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/lot/lot_pictures.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::report {

// Text for HTML element content and attribute values: & < > " ' escaped.
std::string html_text(std::string_view text);
// An SVG document as an <img> with a data: URI; `alt` says what it shows.
std::string picture_html(std::string_view svg, std::string_view alt);

// The page's head and its title; `where` (the lot's path, the time of the
// run) is a line under the title when given.
std::string page_begin(std::string_view title, std::string_view where = {});
// A table of contents: an in-page link to every <h2 id="..."> of the page's
// pieces, in page order, with its heading.
std::string contents_html(const std::vector<std::string_view> &pieces);
std::string page_end();

// One image's overview sheet: verdict, manufacturing text, status words,
// the image check (every block, its CRCs and its limit tests with their
// bounds), white balance and auto focus against their windows, the four
// lens-shading tables on one colour scale, the PDAF maps.
struct SheetInput {
    std::string name;    // the file as text (file_name_text)
    std::string anchor;  // id of the section, for links to it
    std::optional<DecodeResult> result;
    std::optional<ImageCheck> check;  // the image as the decoding plug-in reads it
    std::string error;                // why the image was not decoded, when it was not
};
std::string image_sheet_html(const SheetInput &sheet);

// Two images side by side: what differs (status words, fields, maps), with
// the lens-shading and PDAF differences (B - A) drawn on a diverging scale.
std::string diff_html(const RecordDiff &diff, const std::string &nameA, const std::string &nameB);

// The anchor of a file's sheet in the page, or empty when it has none.
using SheetLink = std::function<std::string(const std::string &file)>;

// The lot's verdict and the figures behind it, from the lot's summary and
// the pictures: yield per status word and plug-in, failures, histograms
// with limits and Cpk, repeated serials, golden sets, outliers (linking to
// sheets), and the lens-shading mean and sd per channel.
std::string lot_overview_html(const LotSummary &stats, const LotPictures &pictures,
                              const SheetLink &link);

// Failing images named while the lot streamed past (up to a cap), with the
// total count.
std::string failures_html(const std::vector<LotImage> &failures, uint64_t total,
                          const SheetLink &link);

// The table of every image, one row each, written as the images come.
std::string summary_table_begin(uint64_t images);
std::string summary_row_html(const LotImage &image, const std::string &anchor);
std::string summary_table_end();

// A heading for the sheets that follow, and how they were chosen.
std::string sheets_heading_html(size_t shown, size_t wanted);

}  // namespace zubcal::report
