// A lot summary as the text a batch run ends with.
#include <zub_cal_host/lot/lot_summary.h>
#include <zub_cal_host/text/text_table.h>

#include <algorithm>

namespace zubcal {
namespace {

// A missing statistic prints as a dash, so that it can't be read as a value of 0.
std::string optional_text(std::optional<double> x) { return x ? statistic_text(*x) : "-"; }

std::string plugin_text(const std::string &plugin) { return plugin.empty() ? "none" : plugin; }

// The heading line is written even when nothing repeats; the lines under it stop after
// kLotRepeatsListed serials.
std::string repeats_text(const LotSummary &s) {
    const auto &repeated = s.repeatedSerials;
    std::string out =
        "Repeated serial numbers: " + count_text(repeated.size(), "serial", "serials") + " on " +
        count_text(s.imagesOnRepeatedSerials, "image", "images") + "\n";
    for (size_t i = 0; i < repeated.size() && i < kLotRepeatsListed; ++i) {
        const lot::RepeatedSerial &r = repeated[i];
        out += "  " + plugin_text(r.plugin) + " " + r.serial + " on " +
               count_text(r.count, "image", "images");
        // The result may hold no value; the line then says nothing about the content, neither
        // identical nor different.
        const auto same = r.identical();
        if (same && *same) {
            out += ", identical files (retests)";
        } else if (same) {
            // The list of hashes is capped while serials are gathered, and contentsComplete turns
            // false once a new hash finds no room. With three hashes kept and a fourth met, the
            // text reads "more than 3 distinct".
            out += ", different content (" + std::string(r.contentsComplete ? "" : "more than ") +
                   std::to_string(r.contents.size()) + " distinct)";
        }
        out += ":";
        for (uint64_t image : r.images) out += " " + s.fileName(image);
        // The count goes on after the list of images is full: 10 counted with 3 kept ends in "and
        // 7 more".
        if (r.images.size() < r.count) {
            out += " and " + std::to_string(r.count - r.images.size()) + " more";
        }
        out += "\n";
    }
    if (repeated.size() > kLotRepeatsListed) {
        out += "  and " +
               count_text(repeated.size() - kLotRepeatsListed, "more serial", "more serials") +
               " (every one in the statistics JSON)\n";
    }
    return out;
}

std::string kind_text(const LotKindSummary &k) {
    std::string out;
    if (k.goldenSets.empty()) {
        out += "Golden white-balance sets: none read\n";
    } else {
        // The total starts from goldenImagesUnkept, so those images count among the others. A
        // majority set of 90, a set of 6 and 4 unkept images give all = 100, hence 90 in the
        // largest and 10 in the others. Without a majority flag largest stays 0. As largest is
        // itself part of the total, the unsigned subtraction below can't wrap.
        uint64_t largest = 0, all = k.goldenImagesUnkept;
        for (const auto &g : k.goldenSets) {
            all += g.images;
            if (g.majority) largest = g.images;
        }
        out +=
            "Golden white-balance sets: " + std::string(k.goldenImagesUnkept ? "more than " : "") +
            std::to_string(k.goldenSets.size()) + " (" + count_text(largest, "image", "images") +
            " in the largest, " + std::to_string(all - largest) + " in the others)\n";
    }

    TextTable limits({"parameter", "images", "mean", "sd", "Cpk", "outside limits"});
    for (const LotParameterSummary &p : k.parameters) {
        // p.parameter is used as an index into kLotParameters, so the summary and that table must
        // keep the same numbering.
        const LotParameterInfo &info = kLotParameters[p.parameter];
        if (info.limit == LotLimit::None) continue;
        limits.add({std::string(info.name), std::to_string(p.count), statistic_text(p.mean),
                    optional_text(p.sd), optional_text(p.cpk), std::to_string(p.outsideLimits)});
    }
    out += lot_outliers_text(k.outliers) + '\n';
    out += limits.render();
    return out;
}

}  // namespace

std::string lot_outliers_text(const LotOutlierCounts &o) {
    // When beyondComplete is false the counts beyond 3 sigma are lower bounds, and both get the
    // prefix. The counts outside the limits are stated without it.
    const std::string atLeast = o.beyondComplete ? "" : "at least ";
    return "Outliers: " + count_text(o.valuesOutside, "parameter value", "parameter values") +
           " (" + count_text(o.imagesOutside, "image", "images") + ") outside " +
           (o.valuesOutside == 1 ? "its" : "their") + " limits, " + atLeast +
           count_text(o.valuesBeyond, "parameter value", "parameter values") + " (" + atLeast +
           count_text(o.imagesBeyond, "image", "images") + ") beyond 3 sigma";
}

std::string lot_summary_text(const LotSummary &s) {
    // The percentage divides by s.images, not by s.decoded(): with 100 images, 95 decoded and 90
    // fully OK, it is 90 of 100.
    std::string out = "Yield: " + count_text(s.images, "image", "images") + ", " +
                      std::to_string(s.decoded()) + " decoded, " +
                      count_text(s.errors, "error", "errors") + ", " + std::to_string(s.allOk) +
                      " with every block OK (" + percent_text(s.allOk, s.images) + ")\n";
    if (s.filesOfNoImageSize > 0) {
        out += count_text(s.filesOfNoImageSize, "file", "files") +
               " of no image size, not counted in the yield\n";
    }

    // One list gives both the column headings and the statuses looked up for each row, which keeps
    // the counts under their headings. A status with another name shows in no column.
    const std::vector<std::string> names{"OK", "CRC_FAILURE", "LIMIT_FAILURE", "UNKNOWN_FAILURE"};
    std::vector<std::string> header{"block", "images"};
    header.insert(header.end(), names.begin(), names.end());
    header.push_back("yield");
    TextTable words(header);
    // Rows follow the order of kStatusWords, whatever the order in s.statusWords; a block without
    // an entry there gets no row.
    for (const auto &word : kStatusWords) {
        const auto found =
            std::find_if(s.statusWords.begin(), s.statusWords.end(),
                         [&](const LotStatusWordCount &w) { return w.word == word.name; });
        if (found == s.statusWords.end()) continue;
        std::vector<std::string> line{found->word, std::to_string(found->images)};
        for (const auto &name : names) {
            uint64_t n = 0;
            for (const auto &[status, count] : found->statuses) {
                if (status == name) n = count;
            }
            line.push_back(std::to_string(n));
        }
        line.push_back(percent_text(found->ok, found->images));
        words.add(line);
    }
    out += words.render();

    TextTable plugins({"plug-in", "images", "every block OK", "yield"});
    for (const LotPluginYield &y : s.plugins) {
        plugins.add({plugin_text(y.plugin), std::to_string(y.images), std::to_string(y.allOk),
                     percent_text(y.allOk, y.images)});
    }
    out += plugins.render();

    out += repeats_text(s);

    // One plug-in reads as a lot of one product; more each under its name.
    if (s.kinds.size() <= 1) {
        // Without any kind a default LotKindSummary stands in, so the golden-set, outlier and
        // limit sections are still written.
        return out + kind_text(s.kinds.empty() ? LotKindSummary{} : s.kinds.front());
    }
    for (const LotKindSummary &k : s.kinds) {
        out += "Plug-in " + plugin_text(k.plugin) + ", " + count_text(k.images, "image", "images") +
               ":\n" + kind_text(k);
    }
    return out;
}

}  // namespace zubcal
