// The lot part of the report: verdict, yield, spreads against limits,
// repeated serials, golden sets, outliers and lot-wide shading maps.
#include <zub_cal_host/plot/plots.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/text/text_table.h>

#include "report_parts.h"

namespace zubcal::report {
namespace {

std::string cell(std::string_view text) { return "<td>" + html_text(text) + "</td>"; }

// A number as an attribute: the JSON text, so that a reader gets back the
// very value of the statistics file.
std::string data_number(const Json &value) { return html_text(value.dump()); }

std::string x_label(std::string_view name) {
    if (name.starts_with("wbUnit")) return "unit ratio as stored";
    if (name == "rOverG" || name == "bOverG") return "unit / golden";
    if (name == "infPos" || name == "macroPos" || name == "afStroke") return "actuator code";
    if (name.starts_with("lscCentre")) return "centre gain";
    if (name.starts_with("lscCornerRatio")) return "corner mean / centre";
    return "map mean";
}

// A kind's plug-in name as the statistics give it ("" for none).
std::string kind_name(const Json &kind) {
    return kind["plugin"].is_null() ? std::string() : kind["plugin"].get<std::string>();
}

// The heading of one kind's part of a section, on a lot of several kinds.
std::string kind_heading(const Json &kind) {
    const std::string name = kind_name(kind);
    return "<h3 class=\"kind\">" + html_text(name.empty() ? "none" : name) + ", " +
           count_text(kind["images"].get<uint64_t>(), "image", "images") + "</h3>\n";
}

std::string yield_html(const Json &s) {
    const bool allGood = s["allOk"] == s["images"] && s["images"].get<uint64_t>() > 0;
    std::string out = "<p id=\"yield\" class=\"verdict" + std::string(allGood ? "" : " bad") +
                      "\" data-images=\"" + data_number(s["images"]) + "\" data-all-ok=\"" +
                      data_number(s["allOk"]) + "\" data-yield-percent=\"" +
                      data_number(s["yieldPercent"]) + "\">Yield " +
                      percent_text(s["yieldPercent"].get<double>()) + ": " + s["allOk"].dump() +
                      " of " + count_text(s["images"].get<uint64_t>(), "image", "images") +
                      " with every block OK (" + s["decoded"].dump() + " decoded, " +
                      s["errors"].dump() + " not decoded).</p>\n";
    const uint64_t foreign = s["filesOfNoImageSize"]["files"].get<uint64_t>();
    if (foreign > 0) {
        out += "<p id=\"no-image-size\" data-files=\"" + std::to_string(foreign) + "\">" +
               count_text(foreign, "file", "files") +
               " of no image size, not counted in the yield.</p>\n";
    }
    out += "<p>Repeated serial numbers: " + s["repeatedSerials"]["serials"].dump() + " on " +
           count_text(s["repeatedSerials"]["images"].get<uint64_t>(), "image", "images") + ". " +
           html_text(lot_outliers_text(s["outliers"])) + ".</p>\n";

    out += "<h2 id=\"yield-table\">Yield per block</h2>\n<table><tr><th>block</th><th>images</th>";
    const std::vector<std::string> names{"OK", "CRC_FAILURE", "LIMIT_FAILURE", "UNKNOWN_FAILURE"};
    for (const auto &n : names) out += "<th>" + n + "</th>";
    out += "<th>yield</th></tr>\n";
    for (const auto &[word, w] : s["statusWords"].items()) {
        out += "<tr>" + cell(word) + number_cell(w["images"]);
        for (const auto &n : names) {
            out += number_cell(w["statuses"].contains(n) ? w["statuses"][n] : Json(0));
        }
        out += percent_cell(w["yieldPercent"]) + "</tr>\n";
    }
    out +=
        "</table>\n<table><tr><th>plug-in</th><th>images</th><th>every block OK</th><th>yield"
        "</th></tr>\n";
    for (const auto &p : s["plugins"]) {
        out += "<tr>" + cell(p["plugin"].is_null() ? "none" : p["plugin"].get<std::string>()) +
               number_cell(p["images"]) + number_cell(p["allOk"]) +
               percent_cell(p["yieldPercent"]) + "</tr>\n";
    }
    return out + "</table>\n";
}

// One kind's table and histograms, each drawn against the kind's own limits.
std::string kind_parameters_html(const Json &kind, const LotPictures &pictures) {
    const std::string plugin = kind_name(kind);
    std::string table =
        "<table><tr><th>parameter</th><th>images</th><th>min</th><th>max</th><th>mean</th>"
        "<th>sd</th><th>Cpk</th><th>outside limits</th><th>beyond 3 sigma</th></tr>\n";
    std::string pics;
    const Json &params = kind["parameters"];
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        const auto p = static_cast<LotParameter>(i);
        const std::string name = lot_parameter_name(p);
        if (!params.contains(name)) continue;
        const Json &j = params[name];
        table += "<tr>" + cell(name) + number_cell(j["count"]) + number_cell(j["min"]) +
                 number_cell(j["max"]) + statistic_cell(j["mean"]) + statistic_cell(j["sd"]) +
                 statistic_cell(j.contains("cpk") ? j["cpk"] : Json(nullptr)) +
                 number_cell(j.contains("outsideLimits") ? j["outsideLimits"]["images"]
                                                         : Json(nullptr)) +
                 number_cell(j["beyond3Sigma"]["images"]) + "</tr>\n";

        const auto t = pictures.histogram(plugin, p).trimmed();
        if (t.counts.empty()) continue;
        const auto limits = pictures.limits(plugin, p);
        plot::Histogram h;
        h.title = name;
        h.xLabel = x_label(name);
        h.low = t.low;
        h.high = t.high;
        h.counts = t.counts;
        h.lowerLimit = limits.lower;
        h.upperLimit = limits.upper;
        if (j["min"] == j["max"]) h.onlyValue = j["min"].get<double>();
        h.note = "n " + j["count"].dump() + "  mean " + statistic_text(j["mean"].get<double>());
        if (!j["sd"].is_null()) h.note += "  sd " + statistic_text(j["sd"].get<double>());
        if (j.contains("cpk") && !j["cpk"].is_null()) {
            h.note += "  Cpk " + statistic_text(j["cpk"].get<double>());
        }
        if (limits.of > limits.images) {
            h.note += "  limits of " + std::to_string(limits.images) + " of " +
                      std::to_string(limits.of) + " images";
        }
        pics += picture_html(plot::histogram_svg(h), "histogram of " + name);
    }
    return table + "</table>\n<div class=\"pictures\">" + pics + "</div>\n";
}

std::string parameters_html(const Json &s, const LotPictures &pictures) {
    const Json &kinds = s["kinds"];
    std::string out =
        "<h2 id=\"parameters\">Spread against limits</h2>\n<p class=\"note\">Cpk for the unit "
        "ratios is taken on each image's distance to its own window (golden ratio and "
        "limits); the histograms draw the window most images carry. The AF stroke (macro - "
        "infinity) must be above 0.</p>\n";
    if (kinds.size() <= 1) {
        return out + kind_parameters_html(
                         kinds.empty() ? Json{{"plugin", nullptr}, {"parameters", Json::object()}}
                                       : kinds[0],
                         pictures);
    }
    out +=
        "<p class=\"note\">Each plug-in's images are a population of their own, judged "
        "against their own limits.</p>\n";
    for (const auto &kind : kinds) out += kind_heading(kind) + kind_parameters_html(kind, pictures);
    return out;
}

std::string repeats_html(const Json &s, const SheetLink &link) {
    const Json &r = s["repeatedSerials"];
    std::string out = "<h2 id=\"repeats\">Repeated serial numbers</h2>\n";
    if (!r.contains("list") || r["list"].empty()) return out + "<p class=\"ok\">None.</p>\n";
    out +=
        "<table id=\"repeat-table\"><tr><th>plug-in</th><th>serial number</th><th>images</th>"
        "<th>files</th></tr>\n";
    for (const auto &e : r["list"]) {
        std::string files;
        for (const auto &f : e["files"])
            files += "<div>" + file_link(f.get<std::string>(), link) + "</div>";
        files += more_html(e["images"].get<uint64_t>() - e["files"].size());
        out += "<tr class=\"repeat\" data-plugin=\"" + html_text(e["plugin"].get<std::string>()) +
               "\" data-serial=\"" + html_text(e["serialNumber"].get<std::string>()) +
               "\" data-images=\"" + data_number(e["images"]) + "\">" +
               cell(e["plugin"].get<std::string>()) + cell(e["serialNumber"].get<std::string>()) +
               number_cell(e["images"]) + "<td>" + files + "</td></tr>\n";
    }
    return out + "</table>\n";
}

std::string kind_golden_html(const Json &g, const SheetLink &link) {
    if (g["list"].empty()) return "<p>None read.</p>\n";
    std::string out =
        "<table><tr><th>R/G</th><th>B/G</th><th>Gr/Gb</th><th>images</th><th>files (sets "
        "other than the largest)</th></tr>\n";
    for (const auto &e : g["list"]) {
        std::string files;
        if (e.contains("files")) {
            for (const auto &f : e["files"])
                files += "<div>" + file_link(f.get<std::string>(), link) + "</div>";
            files += more_html(e["images"].get<uint64_t>() - e["files"].size());
        } else {
            files = "the largest set";
        }
        out += "<tr>" + number_cell(e["rOverG"]) + number_cell(e["bOverG"]) +
               number_cell(e["grOverGb"]) + number_cell(e["images"]) + "<td>" + files +
               "</td></tr>\n";
    }
    if (!g["complete"].get<bool>())
        out += "</table>\n<p class=\"note\">More sets than listed.</p>\n";
    else
        out += "</table>\n";
    return out;
}

std::string golden_html(const Json &s, const SheetLink &link) {
    const Json &kinds = s["kinds"];
    std::string out = "<h2 id=\"golden\">Golden white-balance sets</h2>\n";
    if (kinds.size() <= 1) {
        return out + (kinds.empty() ? std::string("<p>None read.</p>\n")
                                    : kind_golden_html(kinds[0]["goldenSets"], link));
    }
    for (const auto &kind : kinds) {
        out += kind_heading(kind) + kind_golden_html(kind["goldenSets"], link);
    }
    return out;
}

std::string outliers_html(const Json &s, const SheetLink &link) {
    // On a lot of several kinds each row says whose population it stands out of.
    const bool byKind = s["kinds"].size() > 1;
    std::string rows;
    for (const auto &kind : s["kinds"]) {
        const std::string plugin = kind_name(kind);
        for (const auto &item : kind["parameters"].items()) {
            // Plain names rather than a structured binding: the lambda below
            // captures them, which clang does not allow for bindings.
            const std::string &name = item.key();
            const Json &j = item.value();
            const auto row = [&](const char *why_kind, const Json &o, const std::string &why) {
                rows += "<tr class=\"outlier\" data-kind=\"" + std::string(why_kind) +
                        (byKind ? "\" data-plugin=\"" + html_text(plugin) : std::string()) +
                        "\" data-parameter=\"" + html_text(name) + "\" data-file=\"" +
                        html_text(o["file"].get<std::string>()) + "\" data-value=\"" +
                        data_number(o["value"]) + "\">" +
                        (byKind ? cell(plugin.empty() ? "none" : plugin) : std::string()) +
                        cell(name) + "<td>" + file_link(o["file"].get<std::string>(), link) +
                        "</td>" + number_cell(o["value"]) + cell(why) + "</tr>\n";
            };
            if (j.contains("outsideLimits")) {
                for (const auto &o : j["outsideLimits"]["list"]) {
                    std::string why = "outside its limit";
                    if (o.contains("low")) {
                        why = "outside [" + number_text(o["low"].get<double>()) + ", " +
                              number_text(o["high"].get<double>()) + "]";
                    } else if (name == "afStroke") {
                        why = "not above 0";
                    }
                    row("limit", o, why);
                }
                const Json &outside = j["outsideLimits"];
                const uint64_t cut = outside["images"].get<uint64_t>() - outside["list"].size();
                if (cut != 0) {
                    rows += "<tr><td colspan=\"" + std::to_string(byKind ? 5 : 4) + "\">" +
                            more_html(cut) + "</td></tr>\n";
                }
            }
            for (const auto &o : j["beyond3Sigma"]["list"]) {
                row("3sigma", o, statistic_text(o["sigmas"].get<double>()) + " sd from the mean");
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
        for (const bool sd : {false, true}) {
            const std::vector<double> all = sd ? stats.sd() : stats.mean();
            plot::MapSet set;
            set.title = (plugin.empty() ? std::string("lot") : plugin) + "  lens shading " +
                        (sd ? "standard deviation" : "mean") + " per entry";
            set.subtitle =
                count_text(stats.count(), "image", "images") + ", one scale for all channels";
            set.unit = sd ? "sd of gain" : "gain";
            for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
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

std::string lot_overview_html(const Json &stats, const LotPictures &pictures,
                              const SheetLink &link) {
    return yield_html(stats) + parameters_html(stats, pictures) + repeats_html(stats, link) +
           golden_html(stats, link) + outliers_html(stats, link) + lsc_maps_html(pictures);
}

}  // namespace zubcal::report
