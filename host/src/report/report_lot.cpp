// The lot part of the report: verdict, yield, spreads against limits,
// repeated serials, golden sets, outliers and lot-wide shading maps.
#include <zub_cal_host/plot/plots.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/text/text_table.h>

#include <nlohmann/json.hpp>

#include "report_parts.h"

namespace zubcal::report {
namespace {

std::string cell(std::string_view text) { return "<td>" + html_text(text) + "</td>"; }

// A number as an attribute: its JSON text, so that a reader gets back the
// very value of the statistics file.
std::string data_number(const Json &value) { return html_text(value.dump()); }

// A missing value becomes JSON null, which statistic_cell passes on to number_cell, and that
// writes "-".
std::string optional_cell(std::optional<double> x) {
    return statistic_cell(x ? Json(*x) : Json(nullptr));
}

std::string plugin_text(const std::string &plugin) { return plugin.empty() ? "none" : plugin; }

// The heading of one kind's part of a section, on a lot of several kinds.
std::string kind_heading(const LotKindSummary &kind) {
    // An h3 without an id, so contents_html does not list it: the contents name the sections, not
    // the kinds within them.
    return "<h3 class=\"kind\">" + html_text(plugin_text(kind.plugin)) + ", " +
           count_text(kind.images, "image", "images") + "</h3>\n";
}

// The file names of a list cut short, and how many were cut.
std::string files_html(const std::vector<std::string> &files, uint64_t all, const SheetLink &link) {
    // all is the count before the list was cut and must be at least files.size(), as the
    // subtraction is unsigned. With 20 names of 50 the cell ends in "and 30 more".
    std::string out;
    for (const auto &f : files) out += "<div>" + file_link(f, link) + "</div>";
    return out + more_html(all - files.size());
}

// Writes the verdict line, the counts that lie outside the yield, and then two tables: one row per
// status word and one row per plug-in. The numbers of the verdict are repeated as data attributes,
// so a script can read them without parsing the sentence.
std::string yield_html(const LotSummary &s) {
    // The second test matters for an empty lot: 0 == 0 alone would give it the good verdict.
    const bool allGood = s.allOk == s.images && s.images > 0;
    // Computed once, then written twice: the attribute carries the number's JSON text, the
    // sentence the rounded percent text.
    const double yield = percent_value(s.allOk, s.images);
    std::string out = "<p id=\"yield\" class=\"verdict" + std::string(allGood ? "" : " bad") +
                      "\" data-images=\"" + std::to_string(s.images) + "\" data-all-ok=\"" +
                      std::to_string(s.allOk) + "\" data-yield-percent=\"" +
                      data_number(Json(yield)) + "\">Yield " + percent_text(yield) + ": " +
                      std::to_string(s.allOk) + " of " + count_text(s.images, "image", "images") +
                      " with every block OK (" + std::to_string(s.decoded()) + " decoded, " +
                      std::to_string(s.errors) + " not decoded).</p>\n";
    // These files are named in a sentence of their own, because the image count and the yield
    // leave them out.
    if (s.filesOfNoImageSize > 0) {
        out += "<p id=\"no-image-size\" data-files=\"" + std::to_string(s.filesOfNoImageSize) +
               "\">" + count_text(s.filesOfNoImageSize, "file", "files") +
               " of no image size, not counted in the yield.</p>\n";
    }
    out += "<p>Repeated serial numbers: " + std::to_string(s.repeatedSerials.size()) + " on " +
           count_text(s.imagesOnRepeatedSerials, "image", "images") + ". " +
           html_text(lot_outliers_text(s.outliers)) + ".</p>\n";

    out += "<h2 id=\"yield-table\">Yield per block</h2>\n<table><tr><th>block</th><th>images</th>";
    // The same list gives the column headings and the keys looked up below, so both stay in step.
    // A status with a name not in this list gets no column.
    const std::vector<std::string> names{"OK", "CRC_FAILURE", "LIMIT_FAILURE", "UNKNOWN_FAILURE"};
    for (const auto &n : names) out += "<th>" + n + "</th>";
    out += "<th>yield</th></tr>\n";
    for (const LotStatusWordCount &w : s.statusWords) {
        out += "<tr>" + cell(w.word) + number_cell(Json(w.images));
        for (const auto &n : names) {
            // A status that the word never had is not in w.statuses and must still show a 0, or
            // the cells after it would move one column to the left.
            uint64_t count = 0;
            for (const auto &[status, c] : w.statuses) {
                if (status == n) count = c;
            }
            out += number_cell(Json(count));
        }
        // Divides by the word's own image count and not by the lot's, so the base of the
        // percentage can differ from row to row.
        out += percent_cell(Json(percent_value(w.ok, w.images))) + "</tr>\n";
    }
    out +=
        "</table>\n<table><tr><th>plug-in</th><th>images</th><th>every block OK</th><th>yield"
        "</th></tr>\n";
    for (const LotPluginYield &p : s.plugins) {
        out += "<tr>" + cell(plugin_text(p.plugin)) + number_cell(Json(p.images)) +
               number_cell(Json(p.allOk)) + percent_cell(Json(percent_value(p.allOk, p.images))) +
               "</tr>\n";
    }
    return out + "</table>\n";
}

// One kind's table and histograms, each drawn against the kind's own limits.
std::string kind_parameters_html(const LotKindSummary &kind, const LotPictures &pictures) {
    // The table and the pictures grow side by side in one pass over the parameters and are joined
    // at the end, so all histograms follow the complete table.
    std::string table =
        "<table><tr><th>parameter</th><th>images</th><th>min</th><th>max</th><th>mean</th>"
        "<th>sd</th><th>Cpk</th><th>outside limits</th><th>beyond 3 sigma</th></tr>\n";
    std::string pics;
    for (const LotParameterSummary &p : kind.parameters) {
        // p.parameter is an index into kLotParameters and must be in its range; nothing checks it
        // here. The same entry gives the name, the axis label and the kind of limit.
        const LotParameterInfo &info = kLotParameters[p.parameter];
        const std::string name(info.name);
        // A parameter without a limit shows "-" in the column for values outside limits. A 0 there
        // would read as if a limit had been tested and met.
        const bool limited = info.limit != LotLimit::None;
        table += "<tr>" + cell(name) + number_cell(Json(p.count)) + number_cell(Json(p.min)) +
                 number_cell(Json(p.max)) + statistic_cell(Json(p.mean)) + optional_cell(p.sd) +
                 optional_cell(p.cpk) +
                 number_cell(limited ? Json(p.outsideLimits) : Json(nullptr)) +
                 number_cell(Json(p.beyond3Sigma.size())) + "</tr>\n";

        // Comes after the row is written on purpose: a parameter with no counts to draw keeps its
        // table row and only loses its picture.
        const auto t = pictures.histogram(kind.plugin, p.parameter).trimmed();
        if (t.counts.empty()) continue;
        const auto limits = pictures.limits(kind.plugin, p.parameter);
        plot::Histogram h;
        h.title = name;
        h.xLabel = info.axis;
        h.low = t.low;
        h.high = t.high;
        h.counts = t.counts;
        h.lowerLimit = limits.lower;
        h.upperLimit = limits.upper;
        // When all images share one value, the bins alone do not tell which value it is, so it is
        // handed to the plot by itself.
        if (p.min == p.max) h.onlyValue = p.min;
        // Repeats the key statistics inside the picture. sd and Cpk are left out when they have no
        // value, unlike in the table, where they leave a "-".
        h.note = "n " + std::to_string(p.count) + "  mean " + statistic_text(p.mean);
        if (p.sd) h.note += "  sd " + statistic_text(*p.sd);
        if (p.cpk) h.note += "  Cpk " + statistic_text(*p.cpk);
        // The plot can draw just one window, while images may carry different ones. If 90 of 100
        // images carry the drawn window, the note ends in "limits of 90 of 100 images". When all
        // carry it, nothing is added.
        if (limits.of > limits.images) {
            h.note += "  limits of " + std::to_string(limits.images) + " of " +
                      std::to_string(limits.of) + " images";
        }
        pics += picture_html(plot::histogram_svg(h), "histogram of " + name);
    }
    return table + "</table>\n<div class=\"pictures\">" + pics + "</div>\n";
}

std::string parameters_html(const LotSummary &s, const LotPictures &pictures) {
    std::string out =
        "<h2 id=\"parameters\">Spread against limits</h2>\n<p class=\"note\">Cpk for the unit "
        "ratios is taken on each image's distance to its own window (golden ratio and "
        "limits); the histograms draw the window most images carry. The AF stroke (macro - "
        "infinity) must be above 0.</p>\n";
    // With one kind there is nothing to tell apart, so neither a kind heading nor the note on
    // populations is written. With no kind at all an empty summary stands in, which gives the
    // table head without rows.
    if (s.kinds.size() <= 1) {
        return out +
               kind_parameters_html(s.kinds.empty() ? LotKindSummary{} : s.kinds.front(), pictures);
    }
    out +=
        "<p class=\"note\">Each plug-in's images are a population of their own, judged "
        "against their own limits.</p>\n";
    for (const auto &kind : s.kinds) {
        out += kind_heading(kind) + kind_parameters_html(kind, pictures);
    }
    return out;
}

std::string repeats_html(const LotSummary &s, const SheetLink &link) {
    std::string out = "<h2 id=\"repeats\">Repeated serial numbers</h2>\n";
    if (s.repeatedSerials.empty()) return out + "<p class=\"ok\">None.</p>\n";
    out +=
        "<table id=\"repeat-table\"><tr><th>plug-in</th><th>serial number</th><th>images</th>"
        "<th>files</th></tr>\n";
    for (const lot::RepeatedSerial &r : s.repeatedSerials) {
        std::vector<std::string> files;
        // r.images holds image indices, which the summary turns into file names. r.count is the
        // full number of images with this serial and may be larger than the list, so it is the
        // count that goes to files_html and into the attribute.
        for (uint64_t i : r.images) files.push_back(s.fileName(i));
        out += "<tr class=\"repeat\" data-plugin=\"" + html_text(r.plugin) + "\" data-serial=\"" +
               html_text(r.serial) + "\" data-images=\"" + std::to_string(r.count) + "\">" +
               cell(r.plugin) + cell(r.serial) + number_cell(Json(r.count)) + "<td>" +
               files_html(files, r.count, link) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

// One row per set of ratios read from the images. The files are listed for the sets that differ
// from the majority, since those are the ones to look up.
std::string kind_golden_html(const LotKindSummary &k, const SheetLink &link) {
    if (k.goldenSets.empty()) return "<p>None read.</p>\n";
    std::string out =
        "<table><tr><th>R/G</th><th>B/G</th><th>Gr/Gb</th><th>images</th><th>files (sets "
        "other than the largest)</th></tr>\n";
    for (const LotGoldenSet &g : k.goldenSets) {
        const std::string files =
            g.majority ? "the largest set" : files_html(g.files, g.images, link);
        out += "<tr>" + number_cell(Json(g.ratios[0])) + number_cell(Json(g.ratios[1])) +
               number_cell(Json(g.ratios[2])) + number_cell(Json(g.images)) + "<td>" + files +
               "</td></tr>\n";
    }
    // The counter holds images, not sets, so the note can say that there are more sets but not how
    // many.
    if (k.goldenImagesUnkept != 0)
        out += "</table>\n<p class=\"note\">More sets than listed.</p>\n";
    else
        out += "</table>\n";
    return out;
}

std::string golden_html(const LotSummary &s, const SheetLink &link) {
    std::string out = "<h2 id=\"golden\">Golden white-balance sets</h2>\n";
    // The same split as in parameters_html: headings appear only with two or more kinds. In that
    // case a kind without sets still gets its heading, followed by "None read."
    if (s.kinds.size() <= 1) {
        return out + (s.kinds.empty() ? std::string("<p>None read.</p>\n")
                                      : kind_golden_html(s.kinds.front(), link));
    }
    for (const auto &kind : s.kinds) out += kind_heading(kind) + kind_golden_html(kind, link);
    return out;
}

std::string outliers_html(const LotSummary &s, const SheetLink &link) {
    // On a lot of several kinds each row says whose population it stands out of.
    const bool byKind = s.kinds.size() > 1;
    // The rows are collected first and the table head is added last, because only after all kinds
    // are scanned is it known whether to write a table or "None."
    std::string rows;
    for (const LotKindSummary &kind : s.kinds) {
        for (const LotParameterSummary &p : kind.parameters) {
            const LotParameterInfo &info = kLotParameters[p.parameter];
            // Writes one row for both sorts of outlier, told apart by data-kind ("limit" or
            // "3sigma"). A value that breaks its limit and is also far from the mean gets two
            // rows.
            const auto row = [&](const char *whyKind, const std::string &file, double value,
                                 const std::string &why) {
                // The quote that closes data-kind is the first character of whichever string comes
                // next, data-plugin or data-parameter. Keep it there when adding an attribute.
                // data-plugin holds the raw name, while the visible cell shows "none" for an empty
                // one.
                rows += "<tr class=\"outlier\" data-kind=\"" + std::string(whyKind) +
                        (byKind ? "\" data-plugin=\"" + html_text(kind.plugin) : std::string()) +
                        "\" data-parameter=\"" + html_text(info.name) + "\" data-file=\"" +
                        html_text(file) + "\" data-value=\"" + data_number(Json(value)) + "\">" +
                        (byKind ? cell(plugin_text(kind.plugin)) : std::string()) +
                        cell(info.name) + "<td>" + file_link(file, link) + "</td>" +
                        number_cell(Json(value)) + cell(why) + "</tr>\n";
            };
            // Handles the limit rows only. A parameter without a limit leaves the switch at once
            // and still goes through the sigma loop after it.
            switch (info.limit) {
                case LotLimit::None:
                    break;
                case LotLimit::Window:
                case LotLimit::AboveZero: {
                    for (const LotLimitOutlier &o : p.outsideList) {
                        // The fallback text stays when a window limit has no window recorded for
                        // the image. A recorded window takes priority and names its bounds, for
                        // example "outside [0.9, 1.1]".
                        std::string why = "outside its limit";
                        if (o.window) {
                            why = "outside [" + number_text(o.window->low) + ", " +
                                  number_text(o.window->high) + "]";
                        } else if (info.limit == LotLimit::AboveZero) {
                            why = "not above 0";
                        }
                        row("limit", o.file, o.value, why);
                    }
                    // The list may be shorter than the count of values outside. outsideLimits must
                    // not be below the list's length, or this unsigned difference wraps.
                    const uint64_t cut = p.outsideLimits - p.outsideList.size();
                    if (cut != 0) {
                        // The cell spans the whole table: parameter, file, value and why make four
                        // columns, and the plug-in column of a mixed lot makes five.
                        rows += "<tr><td colspan=\"" + std::to_string(byKind ? 5 : 4) + "\">" +
                                more_html(cut) + "</td></tr>\n";
                    }
                    break;
                }
            }
            // Runs for every parameter, limited or not. The distance is given in standard
            // deviations, so 4.2 reads "4.2 sd from the mean".
            for (const LotSigmaOutlier &o : p.beyond3Sigma) {
                row("3sigma", o.file, o.value, statistic_text(o.sigmas) + " sd from the mean");
            }
        }
    }
    std::string out = "<h2 id=\"outliers\">Outliers</h2>\n";
    if (rows.empty()) return out + "<p class=\"ok\">None.</p>\n";
    return out + "<table id=\"outlier-table\"><tr>" + (byKind ? "<th>plug-in</th>" : "") +
           "<th>parameter</th><th>file</th><th>value</th><th>why</th></tr>\n" + rows + "</table>\n";
}

std::string lsc_maps_html(const LotPictures &pictures) {
    std::string out = "<h2 id=\"lsc-maps\">Lens shading over the lot</h2>\n";
    if (pictures.lsc().empty()) return out + "<p>No image's lens shading decoded.</p>\n";
    out +=
        "<p class=\"note\">Per entry, over the images whose lens shading decoded: the mean and "
        "the standard deviation of each of the four tables. The image gives the tables no colour "
        "names: channel 0 to 3 are the tables in record order.</p>\n<div class=\"pictures\">";
    for (const auto &[plugin, stats] : pictures.lsc()) {
        // Two pictures for each plug-in, the mean first and then the standard deviation. They are
        // separate sets because the two quantities differ in size and could not share one colour
        // scale usefully.
        for (const bool sd : {false, true}) {
            const std::vector<double> all = sd ? stats.sd() : stats.mean();
            plot::MapSet set;
            set.title = (plugin.empty() ? std::string("lot") : plugin) + "  lens shading " +
                        (sd ? "standard deviation" : "mean") + " per entry";
            set.subtitle =
                count_text(stats.count(), "image", "images") + ", one scale for all channels";
            set.unit = sd ? "sd of gain" : "gain";
            for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
                // All tables lie one after another in a single vector, so table k starts at k *
                // LSC_TABLE_ENTRIES, and table 2 starts after two full tables. The vector must
                // hold LSC_TABLE_COUNT * LSC_TABLE_ENTRIES values, as the copy below does not
                // check its end.
                const auto first = all.begin() + static_cast<ptrdiff_t>(k * LSC_TABLE_ENTRIES);
                set.maps.push_back({"channel " + std::to_string(k), kLscGridHeight, kLscGridWidth,
                                    std::vector<double>(first, first + LSC_TABLE_ENTRIES)});
            }
            out += picture_html(plot::map_set_svg(set), set.title);
        }
    }
    return out + "</div>\n";
}

}  // namespace

// The order of the terms is the order on the page, and contents_html lists the headings in that
// same order. Each part opens with its own h2, apart from the yield, which starts with the verdict
// line so that it stands at the top.
std::string lot_overview_html(const LotSummary &stats, const LotPictures &pictures,
                              const SheetLink &link) {
    return yield_html(stats) + parameters_html(stats, pictures) + repeats_html(stats, link) +
           golden_html(stats, link) + outliers_html(stats, link) + lsc_maps_html(pictures);
}

}  // namespace zubcal::report
