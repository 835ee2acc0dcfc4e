#include "zub_cal_host/lot/lot_stats.h"

#include <zub_cal_host/text/text_table.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "running_stats.h"
#include "serial_repeats.h"

namespace zubcal {
namespace {

using lot::Extreme;
using lot::RunningStats;

// What a parameter is held against.
enum class Limit {
    None,
    Window,     // the image's own [low, high], both ends inclusive
    AboveZero,  // x > 0, strictly
};

struct ParameterInfo {
    const char *name;
    Limit limit;
};

constexpr std::array<ParameterInfo, kLotParameterCount> kParameters{{
    {"wbUnitRG", Limit::Window},      {"wbUnitBG", Limit::Window},
    {"wbUnitGrGb", Limit::None},      {"rOverG", Limit::None},
    {"bOverG", Limit::None},          {"infPos", Limit::None},
    {"macroPos", Limit::None},        {"afStroke", Limit::AboveZero},
    {"lscCentre0", Limit::None},      {"lscCentre1", Limit::None},
    {"lscCentre2", Limit::None},      {"lscCentre3", Limit::None},
    {"lscCornerRatio0", Limit::None}, {"lscCornerRatio1", Limit::None},
    {"lscCornerRatio2", Limit::None}, {"lscCornerRatio3", Limit::None},
    {"pdafLeftMean", Limit::None},    {"pdafRightMean", Limit::None},
    {"dccMean", Limit::None},
}};
static_assert(static_cast<size_t>(LotParameter::DccMean) + 1 == kLotParameterCount);

std::array<std::optional<double>, kLotParameterCount> parameter_values(const LotImage &m) {
    std::array<std::optional<double>, kLotParameterCount> v{};
    const auto set = [&](LotParameter p, std::optional<double> x) {
        v[static_cast<size_t>(p)] = x;
    };
    set(LotParameter::WbUnitRG, m.wbUnitRG);
    set(LotParameter::WbUnitBG, m.wbUnitBG);
    set(LotParameter::WbUnitGrGb, m.wbUnitGrGb);
    set(LotParameter::ROverG, m.rOverG);
    set(LotParameter::BOverG, m.bOverG);
    set(LotParameter::AfInf, m.afInf);
    set(LotParameter::AfMacro, m.afMacro);
    if (m.afInf && m.afMacro) {
        set(LotParameter::AfStroke, *m.afMacro - *m.afInf);
    }
    for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
        v[static_cast<size_t>(LotParameter::LscCentre0) + k] = m.lscCentre[k];
        v[static_cast<size_t>(LotParameter::LscCornerRatio0) + k] = m.lscCornerRatio[k];
    }
    set(LotParameter::PdafLeftMean, m.pdafLeftMean);
    set(LotParameter::PdafRightMean, m.pdafRightMean);
    set(LotParameter::DccMean, m.dccMean);
    return v;
}

std::optional<LotWindow> window_of(const LotImage &m, size_t p) {
    if (p == static_cast<size_t>(LotParameter::WbUnitRG)) return m.wbRGWindow;
    if (p == static_cast<size_t>(LotParameter::WbUnitBG)) return m.wbBGWindow;
    return std::nullopt;
}

struct LimitOutlier {
    std::string file;
    double value = 0;
    std::optional<LotWindow> window;
};

struct SigmaOutlier {
    Extreme image;
    double sigmas = 0;
};

struct ParameterState {
    RunningStats values;
    lot::Extremes extremes{LotStats::kExtremesKept};
    // Window parameters: each image's distance to its own bounds.
    RunningStats upperMargin, lowerMargin;
    uint64_t outsideLimits = 0;
    std::vector<LimitOutlier> outsideList;
};

struct GoldenSet {
    std::array<double, 3> ratios{};
    uint64_t images = 0;
    std::vector<std::string> files;
};

struct PluginYield {
    uint64_t images = 0, allOk = 0;
};

// The figures of one plug-in's images: its own population.
struct KindState {
    uint64_t images = 0;
    std::vector<GoldenSet> goldenSets;
    uint64_t goldenImagesUnkept = 0;  // images whose set came after kGoldenSetsKept others
    std::array<ParameterState, kLotParameterCount> parameters;
    uint64_t imagesOutsideLimits = 0;  // images with any value outside its limits
};

// Outliers of a kind or the lot: parameter values (one per parameter and
// image) and the images that hold them.
struct OutlierCounts {
    uint64_t valuesOutside = 0, imagesOutside = 0;
    uint64_t valuesBeyond = 0, imagesBeyond = 0;
    bool beyondComplete = true;  // false: the 3-sigma figures are lower bounds

    void add(const OutlierCounts &o) {
        valuesOutside += o.valuesOutside;
        imagesOutside += o.imagesOutside;
        valuesBeyond += o.valuesBeyond;
        imagesBeyond += o.imagesBeyond;
        beyondComplete = beyondComplete && o.beyondComplete;
    }
};

bool has_lot_values(const LotImage &m,
                    const std::array<std::optional<double>, kLotParameterCount> &values) {
    return m.wbGolden || std::any_of(values.begin(), values.end(),
                                     [](const std::optional<double> &v) { return v.has_value(); });
}

Json optional_number(std::optional<double> x) { return x ? Json(*x) : Json(nullptr); }

std::string optional_text(std::optional<double> x) { return x ? statistic_text(*x) : "-"; }

}  // namespace

const char *lot_parameter_name(LotParameter p) { return kParameters[static_cast<size_t>(p)].name; }

std::array<std::optional<double>, kLotParameterCount> lot_parameter_values(const LotImage &image) {
    return parameter_values(image);
}

std::string lot_outliers_text(const Json &outliers) {
    const uint64_t outside = outliers["valuesOutsideLimits"].get<uint64_t>();
    const std::string atLeast = outliers["beyond3SigmaComplete"].get<bool>() ? "" : "at least ";
    return "Outliers: " + count_text(outside, "parameter value", "parameter values") + " (" +
           count_text(outliers["imagesOutsideLimits"].get<uint64_t>(), "image", "images") +
           ") outside " + (outside == 1 ? "its" : "their") + " limits, " + atLeast +
           count_text(outliers["valuesBeyond3Sigma"].get<uint64_t>(), "parameter value",
                      "parameter values") +
           " (" + atLeast +
           count_text(outliers["imagesBeyond3Sigma"].get<uint64_t>(), "image", "images") +
           ") beyond 3 sigma";
}

struct LotStats::State {
    FileLookup files;
    uint64_t adds = 0;  // every add: the add number of the next
    uint64_t images = 0, errors = 0, allOk = 0;
    uint64_t noImageSize = 0;
    std::vector<std::string> noImageSizeFiles;
    std::map<std::string, PluginYield> plugins;
    // status word -> status name -> images
    std::map<std::string, std::map<std::string, uint64_t>> words;
    lot::SerialRepeats serials{kRepeatFilesKept};
    // By plug-in name ("" for values no plug-in is named for).
    std::map<std::string, KindState> kinds;

    std::string file_name(uint64_t index) const {
        return files ? files(index) : "image " + std::to_string(index);
    }

    // Whether a repeated serial's images are one file's bytes: none when
    // some image's content is not known.
    static std::optional<bool> identical(const lot::RepeatedSerial &r) {
        if (std::find(r.contents.begin(), r.contents.end(), 0) != r.contents.end()) {
            return std::nullopt;
        }
        return r.contents.size() == 1;
    }

    Json repeat_json(const lot::RepeatedSerial &r) const {
        Json names = Json::array();
        for (uint64_t i : r.images) names.push_back(file_name(i));
        const auto same = identical(r);
        return {{"plugin", r.plugin},
                {"serialNumber", r.serial},
                {"images", r.count},
                {"files", names},
                {"filesComplete", r.images.size() == r.count},
                {"identicalFiles", same ? Json(*same) : Json(nullptr)},
                {"distinctContents", same ? Json(r.contents.size()) : Json(nullptr)},
                {"distinctContentsComplete", r.contentsComplete}};
    }

    Json document(bool withRepeatList) const;
    Json kind_json(const KindState &k) const;
    std::string kind_text(const KindState &k) const;
    std::string repeats_text() const;

    // 3-sigma outliers from the kept extremes, most extreme first, and
    // whether the list holds them all.
    std::pair<std::vector<SigmaOutlier>, bool> sigma_outliers(const ParameterState &p) const {
        std::vector<SigmaOutlier> out;
        const auto sd = p.values.sd();
        if (!sd || *sd == 0) {
            return {out, true};
        }
        const double mean = p.values.mean;
        const auto beyond = [&](double x) { return std::fabs(x - mean) > 3 * *sd; };
        for (auto &e : p.extremes.candidates()) {
            if (beyond(e.value)) {
                const double sigmas = (e.value - mean) / *sd;
                out.push_back({std::move(e), sigmas});
            }
        }
        std::sort(out.begin(), out.end(), [](const SigmaOutlier &a, const SigmaOutlier &b) {
            return std::fabs(a.sigmas) > std::fabs(b.sigmas) ||
                   (std::fabs(a.sigmas) == std::fabs(b.sigmas) && a.image.index < b.image.index);
        });
        // A full side whose least extreme member is still an outlier may
        // have dropped others.
        const bool dropped = p.values.count > kExtremesKept;
        const bool complete =
            !(dropped && p.extremes.highFull() && beyond(p.extremes.highFloor())) &&
            !(dropped && p.extremes.lowFull() && beyond(p.extremes.lowCeiling()));
        return {out, complete};
    }

    OutlierCounts outliers(const KindState &k) const {
        OutlierCounts c;
        c.imagesOutside = k.imagesOutsideLimits;
        std::vector<uint64_t> beyondImages;
        for (const auto &p : k.parameters) {
            c.valuesOutside += p.outsideLimits;
            const auto [list, complete] = sigma_outliers(p);
            c.valuesBeyond += list.size();
            c.beyondComplete = c.beyondComplete && complete;
            for (const auto &o : list) beyondImages.push_back(o.image.index);
        }
        std::sort(beyondImages.begin(), beyondImages.end());
        c.imagesBeyond = static_cast<uint64_t>(
            std::unique(beyondImages.begin(), beyondImages.end()) - beyondImages.begin());
        return c;
    }

    OutlierCounts outliers() const {
        OutlierCounts all;
        for (const auto &[name, k] : kinds) all.add(outliers(k));
        return all;
    }

    static std::optional<double> cpk(const ParameterState &p, Limit limit) {
        if (limit == Limit::AboveZero) {
            return p.values.cpk_above_zero();
        }
        if (limit == Limit::Window) {
            const auto upper = p.upperMargin.cpk_above_zero();
            const auto lower = p.lowerMargin.cpk_above_zero();
            if (upper && lower) return std::min(*upper, *lower);
        }
        return std::nullopt;
    }

    static size_t majority_golden_set(const KindState &k) {
        size_t best = 0;
        for (size_t i = 1; i < k.goldenSets.size(); ++i) {
            if (k.goldenSets[i].images > k.goldenSets[best].images) best = i;
        }
        return best;
    }

    void add_values(KindState &k, const LotImage &image, uint64_t index,
                    const std::array<std::optional<double>, kLotParameterCount> &values);
};

LotStats::LotStats(FileLookup files) : state_(std::make_unique<State>()) {
    state_->files = std::move(files);
}
LotStats::~LotStats() = default;
LotStats::LotStats(LotStats &&) noexcept = default;
LotStats &LotStats::operator=(LotStats &&) noexcept = default;

uint64_t LotStats::images() const { return state_->images; }
uint64_t LotStats::allOk() const { return state_->allOk; }
uint64_t LotStats::filesOfNoImageSize() const { return state_->noImageSize; }

void LotStats::add(const LotImage &image) {
    State &s = *state_;
    const uint64_t index = s.adds++;
    if (image.noImageSize) {
        ++s.noImageSize;
        if (s.noImageSizeFiles.size() < kNoImageSizeFilesKept) {
            s.noImageSizeFiles.push_back(image.file);
        }
        return;
    }
    ++s.images;
    PluginYield &plugin = s.plugins[image.plugin];
    ++plugin.images;
    if (image.ok && image.error.empty()) {
        ++s.allOk;
        ++plugin.allOk;
    }
    if (!image.error.empty()) {
        ++s.errors;
    }
    for (const auto &[word, name] : image.status) {
        ++s.words[word][name];
    }

    if (image.serialNumber && !image.serialNumber->empty()) {
        s.serials.add(image.plugin, *image.serialNumber, index, image.contentHash);
    }

    const auto values = parameter_values(image);
    if (!image.plugin.empty() || has_lot_values(image, values)) {
        s.add_values(s.kinds[image.plugin], image, index, values);
    }
}

void LotStats::State::add_values(
    KindState &k, const LotImage &image, uint64_t index,
    const std::array<std::optional<double>, kLotParameterCount> &values) {
    ++k.images;
    if (image.wbGolden) {
        auto set = std::find_if(k.goldenSets.begin(), k.goldenSets.end(),
                                [&](const GoldenSet &g) { return g.ratios == *image.wbGolden; });
        if (set == k.goldenSets.end() && k.goldenSets.size() < kGoldenSetsKept) {
            set = k.goldenSets.insert(set, GoldenSet{*image.wbGolden, 0, {}});
        }
        if (set == k.goldenSets.end()) {
            ++k.goldenImagesUnkept;
        } else {
            ++set->images;
            if (set->files.size() < kGoldenFilesKept) set->files.push_back(image.file);
        }
    }

    bool anyOutside = false;
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        if (!values[i]) continue;
        const double x = *values[i];
        ParameterState &p = k.parameters[i];
        p.values.add(x);
        p.extremes.add(x, index, image.file);
        bool outside = false;
        std::optional<LotWindow> window;
        if (kParameters[i].limit == Limit::Window) {
            window = window_of(image, i);
            if (window) {
                p.upperMargin.add(window->high - x);
                p.lowerMargin.add(x - window->low);
                outside = x < window->low || x > window->high;
            }
        } else if (kParameters[i].limit == Limit::AboveZero) {
            outside = x <= 0;
        }
        if (outside) {
            anyOutside = true;
            ++p.outsideLimits;
            if (p.outsideList.size() < kLimitOutliersKept) {
                p.outsideList.push_back({image.file, x, window});
            }
        }
    }
    if (anyOutside) ++k.imagesOutsideLimits;
}

namespace {

Json outliers_json(const OutlierCounts &c) {
    return {{"valuesOutsideLimits", c.valuesOutside},
            {"imagesOutsideLimits", c.imagesOutside},
            {"valuesBeyond3Sigma", c.valuesBeyond},
            {"imagesBeyond3Sigma", c.imagesBeyond},
            {"beyond3SigmaComplete", c.beyondComplete}};
}

}  // namespace

std::string LotStats::State::repeats_text() const {
    const auto &repeated = serials.repeated();
    std::string out =
        "Repeated serial numbers: " + count_text(repeated.size(), "serial", "serials") + " on " +
        count_text(serials.imagesOnRepeats(), "image", "images") + "\n";
    for (size_t i = 0; i < repeated.size() && i < kRepeatsListed; ++i) {
        const lot::RepeatedSerial &r = repeated[i];
        out += "  " + (r.plugin.empty() ? std::string("none") : r.plugin) + " " + r.serial +
               " on " + count_text(r.count, "image", "images");
        const auto same = identical(r);
        if (same && *same) {
            out += ", identical files (retests)";
        } else if (same) {
            out += ", different content (" + std::string(r.contentsComplete ? "" : "more than ") +
                   std::to_string(r.contents.size()) + " distinct)";
        }
        out += ":";
        for (uint64_t image : r.images) out += " " + file_name(image);
        if (r.images.size() < r.count) {
            out += " and " + std::to_string(r.count - r.images.size()) + " more";
        }
        out += "\n";
    }
    if (repeated.size() > kRepeatsListed) {
        out += "  and " +
               count_text(repeated.size() - kRepeatsListed, "more serial", "more serials") +
               " (every one in the statistics JSON)\n";
    }
    return out;
}

std::string LotStats::State::kind_text(const KindState &k) const {
    std::string out;
    if (k.goldenSets.empty()) {
        out += "Golden white-balance sets: none read\n";
    } else {
        const uint64_t largest = k.goldenSets[majority_golden_set(k)].images;
        uint64_t all = k.goldenImagesUnkept;
        for (const auto &g : k.goldenSets) all += g.images;
        out +=
            "Golden white-balance sets: " + std::string(k.goldenImagesUnkept ? "more than " : "") +
            std::to_string(k.goldenSets.size()) + " (" + count_text(largest, "image", "images") +
            " in the largest, " + std::to_string(all - largest) + " in the others)\n";
    }

    TextTable limits({"parameter", "images", "mean", "sd", "Cpk", "outside limits"});
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        const ParameterState &p = k.parameters[i];
        if (kParameters[i].limit != Limit::None && p.values.count > 0) {
            limits.add({kParameters[i].name, std::to_string(p.values.count),
                        statistic_text(p.values.mean), optional_text(p.values.sd()),
                        optional_text(State::cpk(p, kParameters[i].limit)),
                        std::to_string(p.outsideLimits)});
        }
    }
    out += lot_outliers_text(outliers_json(outliers(k))) + '\n';
    out += limits.render();
    return out;
}

std::string LotStats::summary_text() const {
    const State &s = *state_;
    std::string out = "Yield: " + count_text(s.images, "image", "images") + ", " +
                      std::to_string(s.images - s.errors) + " decoded, " +
                      count_text(s.errors, "error", "errors") + ", " + std::to_string(s.allOk) +
                      " with every block OK (" + percent_text(s.allOk, s.images) + ")\n";
    if (s.noImageSize > 0) {
        out += count_text(s.noImageSize, "file", "files") +
               " of no image size, not counted in the " + "yield\n";
    }

    const std::vector<std::string> names{"OK", "CRC_FAILURE", "LIMIT_FAILURE", "UNKNOWN_FAILURE"};
    std::vector<std::string> header{"block", "images"};
    header.insert(header.end(), names.begin(), names.end());
    header.push_back("yield");
    TextTable words(header);
    for (const auto &word : kStatusWords) {
        const auto found = s.words.find(std::string(word.name));
        if (found == s.words.end()) continue;
        uint64_t total = 0;
        for (const auto &[name, n] : found->second) total += n;
        std::vector<std::string> line{std::string(word.name), std::to_string(total)};
        for (const auto &name : names) {
            const auto n = found->second.find(name);
            line.push_back(std::to_string(n == found->second.end() ? 0 : n->second));
        }
        const auto ok = found->second.find("OK");
        line.push_back(percent_text(ok == found->second.end() ? 0 : ok->second, total));
        words.add(line);
    }
    out += words.render();

    TextTable plugins({"plug-in", "images", "every block OK", "yield"});
    for (const auto &[name, y] : s.plugins) {
        plugins.add({name.empty() ? "none" : name, std::to_string(y.images),
                     std::to_string(y.allOk), percent_text(y.allOk, y.images)});
    }
    out += plugins.render();

    out += s.repeats_text();

    // One plug-in reads as a lot of one product; more each under its name.
    if (s.kinds.size() <= 1) {
        out += s.kind_text(s.kinds.empty() ? KindState{} : s.kinds.begin()->second);
        return out;
    }
    for (const auto &[name, k] : s.kinds) {
        out += "Plug-in " + (name.empty() ? std::string("none") : name) + ", " +
               count_text(k.images, "image", "images") + ":\n" + s.kind_text(k);
    }
    return out;
}

Json LotStats::json() const { return state_->document(true); }

Json LotStats::State::kind_json(const KindState &k) const {
    Json out = Json::object();
    out["images"] = k.images;
    Json sets = Json::array();
    const size_t majority = majority_golden_set(k);
    for (size_t i = 0; i < k.goldenSets.size(); ++i) {
        const GoldenSet &g = k.goldenSets[i];
        Json set = {{"rOverG", g.ratios[0]},
                    {"bOverG", g.ratios[1]},
                    {"grOverGb", g.ratios[2]},
                    {"images", g.images},
                    {"majority", i == majority}};
        if (i != majority) {
            set["files"] = g.files;
            set["filesComplete"] = g.files.size() == g.images;
        }
        sets.push_back(set);
    }
    out["goldenSets"] = {
        {"sets", k.goldenSets.size()}, {"complete", k.goldenImagesUnkept == 0}, {"list", sets}};

    Json parameters = Json::object();
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        const ParameterState &p = k.parameters[i];
        if (p.values.count == 0) continue;
        Json j = {{"count", p.values.count},
                  {"min", p.values.min},
                  {"max", p.values.max},
                  {"mean", p.values.mean},
                  {"sd", optional_number(p.values.sd())}};
        const Limit limit = kParameters[i].limit;
        if (limit != Limit::None) {
            j["cpk"] = optional_number(State::cpk(p, limit));
            if (limit == Limit::Window) {
                j["cpkLower"] = optional_number(p.lowerMargin.cpk_above_zero());
                j["cpkUpper"] = optional_number(p.upperMargin.cpk_above_zero());
            }
            Json list = Json::array();
            for (const auto &o : p.outsideList) {
                Json entry = {{"file", o.file}, {"value", o.value}};
                if (o.window) {
                    entry["low"] = o.window->low;
                    entry["high"] = o.window->high;
                }
                list.push_back(entry);
            }
            j["outsideLimits"] = {{"images", p.outsideLimits}, {"list", list}};
        }
        const auto [outliers, complete] = sigma_outliers(p);
        Json list = Json::array();
        for (const auto &o : outliers) {
            list.push_back(
                {{"file", o.image.file}, {"value", o.image.value}, {"sigmas", o.sigmas}});
        }
        j["beyond3Sigma"] = {{"images", outliers.size()}, {"complete", complete}, {"list", list}};
        parameters[kParameters[i].name] = j;
    }
    out["parameters"] = parameters;
    out["outliers"] = outliers_json(outliers(k));
    return out;
}

Json LotStats::State::document(bool withRepeatList) const {
    const State &s = *this;
    Json out = Json::object();
    out["images"] = s.images;
    out["decoded"] = s.images - s.errors;
    out["errors"] = s.errors;
    out["allOk"] = s.allOk;
    out["yieldPercent"] = percent_value(s.allOk, s.images);
    out["filesOfNoImageSize"] = {{"files", s.noImageSize},
                                 {"list", s.noImageSizeFiles},
                                 {"complete", s.noImageSizeFiles.size() == s.noImageSize}};

    Json plugins = Json::array();
    for (const auto &[name, y] : s.plugins) {
        plugins.push_back({{"plugin", name.empty() ? Json(nullptr) : Json(name)},
                           {"images", y.images},
                           {"allOk", y.allOk},
                           {"yieldPercent", percent_value(y.allOk, y.images)}});
    }
    out["plugins"] = plugins;

    Json words = Json::object();
    const auto add_word = [&](const std::string &word) {
        const auto found = s.words.find(word);
        if (found == s.words.end()) return;
        uint64_t total = 0, ok = 0;
        Json counts = Json::object();
        for (const auto &[name, n] : found->second) {
            counts[name] = n;
            total += n;
            if (name == "OK") ok = n;
        }
        words[word] = {
            {"images", total}, {"statuses", counts}, {"yieldPercent", percent_value(ok, total)}};
    };
    for (const auto &word : kStatusWords) add_word(std::string(word.name));
    for (const auto &[word, counts] : s.words) {
        if (!words.contains(word)) add_word(word);
    }
    out["statusWords"] = words;

    out["repeatedSerials"] = {{"serials", s.serials.repeated().size()},
                              {"images", s.serials.imagesOnRepeats()},
                              {"distinctSerials", s.serials.distinctSerials()}};
    if (withRepeatList) {
        Json repeats = Json::array();
        for (const auto &r : s.serials.repeated()) repeats.push_back(repeat_json(r));
        out["repeatedSerials"]["list"] = repeats;
    }

    Json kinds = Json::array();
    for (const auto &[name, k] : s.kinds) {
        Json kind = {{"plugin", name.empty() ? Json(nullptr) : Json(name)}};
        kind.update(kind_json(k));
        kinds.push_back(kind);
    }
    out["kinds"] = kinds;
    out["outliers"] = outliers_json(s.outliers());
    return out;
}

namespace {

// JSON text as dump(2) writes it, for a value that sits `depth` levels deep.
std::string dump_at(const Json &value, int depth) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    const std::string pad(static_cast<size_t>(2 * depth), ' ');
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out += pad;
    }
    return out;
}

}  // namespace

// The text of json().dump(2), written piece by piece: the repeated serials
// of a large lot go out one at a time instead of as one document in memory.
void LotStats::write_json(std::ostream &out) const {
    const Json doc = state_->document(false);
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
            out << "\n    " << Json(inner).dump() << ": " << dump_at(v, 2) << ',';
        }
        out << "\n    \"list\": [";
        bool firstRepeat = true;
        for (const auto &r : state_->serials.repeated()) {
            out << (firstRepeat ? "\n      " : ",\n      ") << dump_at(state_->repeat_json(r), 3);
            firstRepeat = false;
        }
        out << (firstRepeat ? "]" : "\n    ]") << "\n  }";
    }
    out << "\n}\n";
}

}  // namespace zubcal
