// The lot statistics as images arrive, and the summary they add up to.
#include "zub_cal_host/lot/lot_stats.h"

#include <zub_cal/cal_status.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "running_stats.h"
#include "serial_repeats.h"

namespace zubcal {
namespace {

using lot::RunningStats;

// One parameter's running figures within one plug-in's images. Mean and sigma are not known until
// the images are in, so values that may turn out to be outliers are held in extremes and judged
// later by sigma_outliers.
struct ParameterState {
    RunningStats values;
    lot::Extremes extremes{LotStats::kExtremesKept};
    // Window parameters: each image's distance to its own bounds.
    RunningStats upperMargin, lowerMargin;
    // Counts past the cap on outsideList, so it can exceed the list's length.
    uint64_t outsideLimits = 0;
    std::vector<LotLimitOutlier> outsideList;
};

// Images sharing exactly the same three golden ratios; images goes on counting after files has
// reached kGoldenFilesKept.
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

// Lets add tell an image that names no plug-in but still carries figures from one with nothing to
// add to a kind.
bool has_lot_values(const LotImage &m, const LotValues &values) {
    return m.wbGolden || std::any_of(values.begin(), values.end(),
                                     [](const std::optional<double> &v) { return v.has_value(); });
}

}  // namespace

// A content hash of 0 leaves the answer open, even when the other hashes differ; otherwise a
// single entry in contents means the repeats are identical.
std::optional<bool> lot::RepeatedSerial::identical() const {
    if (std::find(contents.begin(), contents.end(), 0) != contents.end()) return std::nullopt;
    return contents.size() == 1;
}

// Sums image counts directly, which holds as long as no image is counted on both sides; summary
// meets this because add puts an image in at most one kind. One incomplete part makes the whole
// sum incomplete.
void LotOutlierCounts::add(const LotOutlierCounts &o) {
    valuesOutside += o.valuesOutside;
    imagesOutside += o.imagesOutside;
    valuesBeyond += o.valuesBeyond;
    imagesBeyond += o.imagesBeyond;
    beyondComplete = beyondComplete && o.beyondComplete;
}

struct LotStats::State {
    FileLookup files;
    // Runs ahead of images, since files without an image size take a number too.
    uint64_t adds = 0;  // every add: the add number of the next
    uint64_t images = 0, errors = 0, allOk = 0;
    uint64_t noImageSize = 0;
    std::vector<std::string> noImageSizeFiles;
    std::map<std::string, PluginYield> plugins;
    // status word -> status name -> images
    // Per status column, the images of each status code.
    std::array<std::map<int32_t, uint64_t>, kStatusColumnCount> words;
    lot::SerialRepeats serials{kRepeatFilesKept};
    // By plug-in name ("" for values no plug-in is named for).
    std::map<std::string, KindState> kinds;

    LotKindSummary kind_summary(const std::string &plugin, const KindState &k) const;
    void add_values(KindState &k, const LotImage &image, uint64_t index, const LotValues &values);
};

namespace {

// 3-sigma outliers from the kept extremes, most extreme first, each with
// its add number, and whether the list holds them all.
struct SigmaOutliers {
    // The add number breaks ties in the sort and lets kind_summary recognise one image that is an
    // outlier in several parameters.
    std::vector<std::pair<LotSigmaOutlier, uint64_t>> list;
    bool complete = true;
};

// With no sigma, or a sigma of 0, the result is an empty list marked complete. The test is strict:
// with mean 10 and sigma 2, a value of 16 is inside and 17 is an outlier at 3.5 sigmas.
SigmaOutliers sigma_outliers(const ParameterState &p) {
    SigmaOutliers out;
    const auto sd = p.values.sd();
    if (!sd || *sd == 0) return out;
    const double mean = p.values.mean;
    const auto beyond = [&](double x) { return std::fabs(x - mean) > 3 * *sd; };
    for (auto &e : p.extremes.candidates()) {
        if (beyond(e.value)) {
            // Signed, so the side of the mean stays visible; the sort below therefore compares
            // absolute values.
            const double sigmas = (e.value - mean) / *sd;
            out.list.push_back({{std::move(e.file), e.value, sigmas}, e.index});
        }
    }
    std::sort(out.list.begin(), out.list.end(), [](const auto &a, const auto &b) {
        const double sa = std::fabs(a.first.sigmas), sb = std::fabs(b.first.sigmas);
        return sa > sb || (sa == sb && a.second < b.second);
    });
    // A full side whose least extreme member is still an outlier may have
    // dropped others.
    const bool dropped = p.values.count > LotStats::kExtremesKept;
    // If the least high value kept lies at 2.5 sigmas, whatever was dropped on that side was no
    // higher, so no high outlier is missing. If it lies at 3.2, a dropped value at 3.1 is possible
    // and the list counts as incomplete. The low side mirrors this.
    out.complete = !(dropped && p.extremes.highFull() && beyond(p.extremes.highFloor())) &&
                   !(dropped && p.extremes.lowFull() && beyond(p.extremes.lowCeiling()));
    return out;
}

void add_cpk(LotParameterSummary &out, const ParameterState &p, LotLimit limit) {
    switch (limit) {
        case LotLimit::None:
            return;
        case LotLimit::AboveZero:
            out.cpk = p.values.cpk_above_zero();
            return;
        case LotLimit::Window:
            // Windows may differ from image to image, so the index is worked out from the
            // distances to the bounds, which must stay above zero, and not from the raw values.
            // The worse side gives the overall figure, which needs both.
            out.cpkLower = p.lowerMargin.cpk_above_zero();
            out.cpkUpper = p.upperMargin.cpk_above_zero();
            if (out.cpkLower && out.cpkUpper) out.cpk = std::min(*out.cpkLower, *out.cpkUpper);
            return;
    }
}

// The strict comparison lets the earliest set win a tie: counts 5, 8, 8 give index 1. Without any
// sets it returns 0, which is no valid index, so the caller must not use it to access the list.
size_t majority_golden_set(const KindState &k) {
    size_t best = 0;
    for (size_t i = 1; i < k.goldenSets.size(); ++i) {
        if (k.goldenSets[i].images > k.goldenSets[best].images) best = i;
    }
    return best;
}

}  // namespace

LotKindSummary LotStats::State::kind_summary(const std::string &plugin, const KindState &k) const {
    LotKindSummary out;
    out.plugin = plugin;
    out.images = k.images;
    const size_t majority = majority_golden_set(k);
    for (size_t i = 0; i < k.goldenSets.size(); ++i) {
        const GoldenSet &g = k.goldenSets[i];
        out.goldenSets.push_back({g.ratios, g.images, i == majority, g.files});
    }
    out.goldenImagesUnkept = k.goldenImagesUnkept;

    out.outliers.imagesOutside = k.imagesOutsideLimits;
    // Add numbers of the outliers over all parameters, with repeats: 4, 9, 4 sorts to 4, 4, 9 and
    // counts as two images. The sort is needed because unique drops only neighbouring duplicates.
    std::vector<uint64_t> beyondImages;
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        const ParameterState &p = k.parameters[i];
        out.outliers.valuesOutside += p.outsideLimits;
        SigmaOutliers sigma = sigma_outliers(p);
        out.outliers.valuesBeyond += sigma.list.size();
        out.outliers.beyondComplete = out.outliers.beyondComplete && sigma.complete;
        for (const auto &o : sigma.list) beyondImages.push_back(o.second);
        // Parameters without values get no entry, so a position in out.parameters is not a
        // parameter index; q.parameter carries that.
        if (p.values.count == 0) continue;

        LotParameterSummary &q = out.parameters.emplace_back();
        q.parameter = i;
        q.count = p.values.count;
        q.min = p.values.min;
        q.max = p.values.max;
        q.mean = p.values.mean;
        q.sd = p.values.sd();
        add_cpk(q, p, kLotParameters[i].limit);
        q.outsideLimits = p.outsideLimits;
        q.outsideList = p.outsideList;
        for (auto &o : sigma.list) q.beyond3Sigma.push_back(std::move(o.first));
        q.beyondComplete = sigma.complete;
        // With an incomplete list the length would be too low a count, so none is given here;
        // count_beyond_3sigma can supply it.
        if (sigma.complete) q.beyond3SigmaCount = q.beyond3Sigma.size();
    }
    std::sort(beyondImages.begin(), beyondImages.end());
    out.outliers.imagesBeyond = static_cast<uint64_t>(
        std::unique(beyondImages.begin(), beyondImages.end()) - beyondImages.begin());
    return out;
}

// Second pass that replaces the outlier counts with exact ones, using the mean and sigma already
// in the summaries. The images from next must be the same ones the summaries were made from. The
// beyond3Sigma lists and their beyondComplete flags stay as they were, and a total over the kinds
// has to be summed again by the caller.
void count_beyond_3sigma(std::vector<LotKindSummary> &kinds,
                         const std::function<bool(LotImage &)> &next) {
    // Per kind, by parameter: its summary, none where no image carried it.
    std::map<std::string, std::array<LotParameterSummary *, kLotParameterCount>> parameters;
    for (LotKindSummary &kind : kinds) {
        auto &byParameter = parameters[kind.plugin];
        byParameter.fill(nullptr);
        for (LotParameterSummary &p : kind.parameters) {
            p.beyond3SigmaCount = 0;
            // Points into kind.parameters, so those vectors must not grow or move until the pass
            // is over.
            byParameter[p.parameter] = &p;
        }
    }
    std::map<std::string, LotOutlierCounts> beyond;
    LotImage image;
    while (next(image)) {
        // Skipped as in add, where such files never reach a kind's figures.
        if (image.noImageSize) continue;
        const auto found = parameters.find(image.plugin);
        if (found == parameters.end()) continue;
        const LotValues values = lot_parameter_values(image);
        bool anyBeyond = false;
        for (size_t i = 0; i < kLotParameterCount; ++i) {
            LotParameterSummary *p = found->second[i];
            if (!values[i] || p == nullptr || !p->sd || *p->sd == 0) continue;
            // The test the kept extremes are held to.
            if (std::fabs(*values[i] - p->mean) > 3 * *p->sd) {
                ++*p->beyond3SigmaCount;
                ++beyond[image.plugin].valuesBeyond;
                anyBeyond = true;
            }
        }
        if (anyBeyond) ++beyond[image.plugin].imagesBeyond;
    }
    for (LotKindSummary &kind : kinds) {
        // The lookup creates a zero entry for a kind without outliers, so its old counts are
        // overwritten as well.
        kind.outliers.valuesBeyond = beyond[kind.plugin].valuesBeyond;
        kind.outliers.imagesBeyond = beyond[kind.plugin].imagesBeyond;
        kind.outliers.beyondComplete = true;
    }
}

LotStats::LotStats(FileLookup files) : state_(std::make_unique<State>()) {
    state_->files = std::move(files);
}
LotStats::~LotStats() = default;
// Moving hands over the state pointer and leaves the source with none; it can then be destroyed or
// assigned to, but its other methods would dereference null.
LotStats::LotStats(LotStats &&) noexcept = default;
LotStats &LotStats::operator=(LotStats &&) noexcept = default;

uint64_t LotStats::images() const { return state_->images; }
uint64_t LotStats::allOk() const { return state_->allOk; }
uint64_t LotStats::filesOfNoImageSize() const { return state_->noImageSize; }

void LotStats::add(const LotImage &image) {
    State &s = *state_;
    // Taken before the early return so that numbers follow the order of the calls: if the second
    // of three files has no image size, the third still gets index 2.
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
    // An image flagged ok that also carries an error text counts as an error, not towards the
    // yield.
    if (image.ok && image.error.empty()) {
        ++s.allOk;
        ++plugin.allOk;
    }
    if (!image.error.empty()) {
        ++s.errors;
    }
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        if (image.status[w]) ++s.words[w][*image.status[w]];
    }

    // Blank serials are left out, or unrelated images would appear to share one.
    if (image.serialNumber && !image.serialNumber->empty()) {
        s.serials.add(image.plugin, *image.serialNumber, index, image.contentHash);
    }

    const LotValues values = lot_parameter_values(image);
    // A named plug-in gets its kind even when the image holds no values, so kind.images includes
    // such images. The test comes first because indexing the map would create an entry.
    if (!image.plugin.empty() || has_lot_values(image, values)) {
        s.add_values(s.kinds[image.plugin], image, index, values);
    }
}

void LotStats::State::add_values(KindState &k, const LotImage &image, uint64_t index,
                                 const LotValues &values) {
    ++k.images;
    if (image.wbGolden) {
        // Ratios are compared exactly, so sets that differ in the last bit stay apart.
        auto set = std::find_if(k.goldenSets.begin(), k.goldenSets.end(),
                                [&](const GoldenSet &g) { return g.ratios == *image.wbGolden; });
        if (set == k.goldenSets.end() && k.goldenSets.size() < kGoldenSetsKept) {
            // Inserting may move the vector's storage, so the iterator is taken anew. Sets are
            // kept first come, first served: once the cap is reached, a new set is only counted as
            // unkept, however common it becomes.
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
        const std::optional<LotWindow> &window = image.windows[i];
        switch (kLotParameters[i].limit) {
            case LotLimit::None:
                break;
            case LotLimit::Window:
                if (window) {
                    // For a window of 10 to 20, a value of 18 adds 2 to the upper margins and 8 to
                    // the lower ones. A value on a bound has margin 0 and is still inside. An
                    // image without a window adds no margin and cannot be outside.
                    p.upperMargin.add(window->high - x);
                    p.lowerMargin.add(x - window->low);
                    outside = x < window->low || x > window->high;
                }
                break;
            case LotLimit::AboveZero:
                // Zero itself fails this limit.
                outside = x <= 0;
                break;
        }
        if (outside) {
            anyOutside = true;
            ++p.outsideLimits;
            if (p.outsideList.size() < kLimitOutliersKept) {
                p.outsideList.push_back({image.file, x, window});
            }
        }
    }
    // Once per image, however many of its parameters were outside.
    if (anyOutside) ++k.imagesOutsideLimits;
}

// Changes nothing in the state, so it can be called between adds for the figures so far.
LotSummary LotStats::summary() const {
    const State &s = *state_;
    LotSummary out;
    out.images = s.images;
    out.errors = s.errors;
    out.allOk = s.allOk;
    out.filesOfNoImageSize = s.noImageSize;
    out.noImageSizeFiles = s.noImageSizeFiles;
    for (const auto &[name, y] : s.plugins) out.plugins.push_back({name, y.images, y.allOk});

    for (size_t c = 0; c < kStatusColumnCount; ++c) {
        // A status column that no image filled gets no entry. Images lacking a status are not
        // counted in w.images, which can thus be lower than out.images.
        if (s.words[c].empty()) continue;
        LotStatusWordCount &w = out.statusWords.emplace_back();
        w.word = std::string(kBatchColumns[kFirstStatusColumn + c].name);
        for (const auto &[code, n] : s.words[c]) {
            w.statuses.emplace_back(status_name(code), n);
            w.images += n;
            if (code == OK) w.ok = n;
        }
        // By name, as the text, the JSON and the report list them.
        std::ranges::sort(w.statuses);
    }

    out.distinctSerials = s.serials.distinctSerials();
    out.imagesOnRepeatedSerials = s.serials.imagesOnRepeats();
    out.repeatedSerials = s.serials.repeated();
    // Captures a copy of the lookup, not the state, so the function stays usable after this object
    // is gone.
    out.fileName = [files = s.files](uint64_t index) {
        return files ? files(index) : "image " + std::to_string(index);
    };
    for (const auto &[name, k] : s.kinds) {
        out.kinds.push_back(s.kind_summary(name, k));
        out.outliers.add(out.kinds.back().outliers);
    }
    return out;
}

}  // namespace zubcal
