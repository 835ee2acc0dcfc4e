// A lot summary as JSON: the statistics file of a batch run.
#include <zub_cal_host/lot/lot_summary.h>
#include <zub_cal_host/text/number_text.h>

#include <nlohmann/json.hpp>

namespace zubcal {
namespace {

Json optional_number(std::optional<double> x) { return x ? Json(*x) : Json(nullptr); }

// An empty plugin name becomes null, so a reader has one test for "no plugin" and never meets an
// empty string.
Json plugin_json(const std::string &plugin) {
    return plugin.empty() ? Json(nullptr) : Json(plugin);
}

// Used for each kind and for the whole lot, so both blocks carry the same keys.
Json outliers_json(const LotOutlierCounts &c) {
    return {{"valuesOutsideLimits", c.valuesOutside},
            {"imagesOutsideLimits", c.imagesOutside},
            {"valuesBeyond3Sigma", c.valuesBeyond},
            {"imagesBeyond3Sigma", c.imagesBeyond},
            {"beyond3SigmaComplete", c.beyondComplete}};
}

// The summary `s` is needed only to turn add numbers into file names.
Json repeat_json(const lot::RepeatedSerial &r, const LotSummary &s) {
    Json names = Json::array();
    // SerialRepeats keeps the first add number and at most `moreKept_` others. With `moreKept_` at
    // 4, a serial on 7 images lists 5 files here, while "images" says 7 and "filesComplete" is
    // false.
    for (uint64_t i : r.images) names.push_back(s.fileName(i));
    // Without an answer from identical(), both figures that rest on content are null. With one,
    // the number of contents is a lower bound whenever `contentsComplete` is false, as further
    // distinct hashes were then not kept.
    const auto same = r.identical();
    return {{"plugin", r.plugin},
            {"serialNumber", r.serial},
            {"images", r.count},
            {"files", names},
            {"filesComplete", r.images.size() == r.count},
            {"identicalFiles", same ? Json(*same) : Json(nullptr)},
            {"distinctContents", same ? Json(r.contents.size()) : Json(nullptr)},
            {"distinctContentsComplete", r.contentsComplete}};
}

// Which keys appear depends on the parameter's limit: a missing figure is null, but a figure that
// makes no sense for that kind of limit has no key at all.
Json parameter_json(const LotParameterSummary &p) {
    Json j = {{"count", p.count},
              {"min", p.min},
              {"max", p.max},
              {"mean", p.mean},
              {"sd", optional_number(p.sd)}};
    // `p.parameter` is used as an index without a check, here and for the name in kind_json(), so
    // it must be a valid place in `kLotParameters`.
    const LotLimit limit = kLotParameters[p.parameter].limit;
    switch (limit) {
        case LotLimit::None:
            break;
        case LotLimit::Window:
        // Both kinds of limit share the cpk and the list of outside values; only a window has two
        // sides, hence the two extra figures below.
        case LotLimit::AboveZero: {
            j["cpk"] = optional_number(p.cpk);
            if (limit == LotLimit::Window) {
                j["cpkLower"] = optional_number(p.cpkLower);
                j["cpkUpper"] = optional_number(p.cpkUpper);
            }
            Json list = Json::array();
            for (const auto &o : p.outsideList) {
                Json entry = {{"file", o.file}, {"value", o.value}};
                // An entry without a window gets neither key, rather than two nulls.
                if (o.window) {
                    entry["low"] = o.window->low;
                    entry["high"] = o.window->high;
                }
                list.push_back(entry);
            }
            // The number of images comes from its own counter and not from the length of the list.
            j["outsideLimits"] = {{"images", p.outsideLimits}, {"list", list}};
            break;
        }
    }
    // Written whatever the limit is, so a parameter without one still reports its outliers.
    Json list = Json::array();
    for (const auto &o : p.beyond3Sigma) {
        list.push_back({{"file", o.file}, {"value", o.value}, {"sigmas", o.sigmas}});
    }
    // Here the number is the length of the list itself, so it counts just the listed images when
    // "complete" is false.
    j["beyond3Sigma"] = {
        {"images", p.beyond3Sigma.size()}, {"complete", p.beyondComplete}, {"list", list}};
    return j;
}

Json kind_json(const LotKindSummary &k) {
    Json out = {{"plugin", plugin_json(k.plugin)}, {"images", k.images}};
    Json sets = Json::array();
    for (const LotGoldenSet &g : k.goldenSets) {
        Json set = {{"rOverG", g.ratios[0]},
                    {"bOverG", g.ratios[1]},
                    {"grOverGb", g.ratios[2]},
                    {"images", g.images},
                    {"majority", g.majority}};
        // The majority set gives only its image count; naming files is kept for the sets that
        // differ from it.
        if (!g.majority) {
            set["files"] = g.files;
            set["filesComplete"] = g.files.size() == g.images;
        }
        sets.push_back(set);
    }
    // "sets" counts the sets that were kept. Any image whose set was not kept makes "complete"
    // false.
    out["goldenSets"] = {
        {"sets", k.goldenSets.size()}, {"complete", k.goldenImagesUnkept == 0}, {"list", sets}};
    Json parameters = Json::object();
    for (const LotParameterSummary &p : k.parameters) {
        // The parameter's name is the key, so a second summary of the same parameter in one kind
        // would replace the first.
        parameters[std::string(kLotParameters[p.parameter].name)] = parameter_json(p);
    }
    out["parameters"] = parameters;
    out["outliers"] = outliers_json(k.outliers);
    return out;
}

// Everything but the list of repeated serials, which may be long.
Json document(const LotSummary &s) {
    Json out = Json::object();
    out["images"] = s.images;
    out["decoded"] = s.decoded();
    out["errors"] = s.errors;
    out["allOk"] = s.allOk;
    // The share is taken of all images, not of the decoded ones.
    out["yieldPercent"] = percent_value(s.allOk, s.images);
    out["filesOfNoImageSize"] = {{"files", s.filesOfNoImageSize},
                                 {"list", s.noImageSizeFiles},
                                 {"complete", s.noImageSizeFiles.size() == s.filesOfNoImageSize}};

    // An explicit array, like the explicit objects below, keeps an empty collection as [] or {}; a
    // default Json would be dumped as null.
    Json plugins = Json::array();
    for (const LotPluginYield &y : s.plugins) {
        plugins.push_back({{"plugin", plugin_json(y.plugin)},
                           {"images", y.images},
                           {"allOk", y.allOk},
                           {"yieldPercent", percent_value(y.allOk, y.images)}});
    }
    out["plugins"] = plugins;

    Json words = Json::object();
    for (const LotStatusWordCount &w : s.statusWords) {
        Json counts = Json::object();
        for (const auto &[name, n] : w.statuses) counts[name] = n;
        words[w.word] = {{"images", w.images},
                         {"statuses", counts},
                         {"yieldPercent", percent_value(w.ok, w.images)}};
    }
    out["statusWords"] = words;

    // The "list" key is left out here: lot_summary_json() adds it afterwards, and
    // write_lot_summary_json() writes it by hand behind these three.
    out["repeatedSerials"] = {{"serials", s.repeatedSerials.size()},
                              {"images", s.imagesOnRepeatedSerials},
                              {"distinctSerials", s.distinctSerials}};
    Json kinds = Json::array();
    for (const LotKindSummary &k : s.kinds) kinds.push_back(kind_json(k));
    out["kinds"] = kinds;
    out["outliers"] = outliers_json(s.outliers);
    return out;
}

// JSON text as dump(2) writes it, for a value that sits `depth` levels deep.
std::string dump_at(const Json &value, int depth) {
    // With `replace`, bytes that are not valid UTF-8, as a file name may hold, come out as U+FFFD;
    // the default handler would throw.
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    const std::string pad(static_cast<size_t>(2 * depth), ' ');
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // dump() escapes line breaks inside strings, so each raw newline is layout and may be
        // indented. At depth 2, four spaces follow it.
        if (c == '\n') out += pad;
    }
    return out;
}

}  // namespace

Json lot_summary_json(const LotSummary &s) {
    Json out = document(s);
    Json repeats = Json::array();
    for (const auto &r : s.repeatedSerials) repeats.push_back(repeat_json(r, s));
    out["repeatedSerials"]["list"] = repeats;
    return out;
}

// The text of lot_summary_json().dump(2), written piece by piece: the
// repeated serials of a large lot go out one at a time instead of as one
// document in memory.
void write_lot_summary_json(std::ostream &out, const LotSummary &s) {
    const Json doc = document(s);
    out << '{';
    bool firstKey = true;
    for (const auto &[key, value] : doc.items()) {
        out << (firstKey ? "\n  " : ",\n  ") << Json(key).dump() << ": ";
        firstKey = false;
        if (key != "repeatedSerials") {
            out << dump_at(value, 1);
            continue;
        }
        out << '{';
        for (const auto &[inner, v] : value.items()) {
            // The comma after each entry is right even for the last one, because "list" always
            // follows.
            out << "\n    " << Json(inner).dump() << ": " << dump_at(v, 2) << ',';
        }
        out << "\n    \"list\": [";
        bool firstRepeat = true;
        for (const auto &r : s.repeatedSerials) {
            // Each repeat is built, written and dropped before the next one, which keeps memory
            // flat.
            out << (firstRepeat ? "\n      " : ",\n      ") << dump_at(repeat_json(r, s), 3);
            firstRepeat = false;
        }
        // No repeats gives "[]" on one line, as dump() writes an empty array; otherwise the
        // bracket closes on its own line.
        out << (firstRepeat ? "]" : "\n    ]") << "\n  }";
    }
    out << "\n}\n";
}

}  // namespace zubcal
