// What LotStats finds in a lot, as values: the one form its text table, its
// JSON and the report page are all written from.
//
// The repeated serials are a view of the statistics' own list (a lot may
// repeat very many serials, so they are not copied): a summary is valid
// while its LotStats lives and takes no further images.
#pragma once

#include <zub_cal_host/core/json.h>
#include <zub_cal_host/core/status_words.h>
#include <zub_cal_host/lot/lot_parameters.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zubcal {

namespace lot {
struct RepeatedSerial {
    std::string plugin, serial;
    uint64_t count = 0;            // images carrying it
    std::vector<uint64_t> images;  // add numbers, in order, at most 1 + moreKept
    // The distinct content hashes of its images, in order of arrival, at
    // most 1 + moreKept (0 among them: some image's content is not known);
    // false when more were seen.
    std::vector<uint64_t> contents;
    bool contentsComplete = true;

    // Whether its images are one file's bytes: none when some image's
    // content is not known.
    std::optional<bool> identical() const;
};
}  // namespace lot

// Outliers of a kind or the lot: parameter values (one per parameter and
// image) and the images that hold them.
struct LotOutlierCounts {
    uint64_t valuesOutside = 0, imagesOutside = 0;
    uint64_t valuesBeyond = 0, imagesBeyond = 0;
    bool beyondComplete = true;  // false: the 3-sigma figures are lower bounds

    void add(const LotOutlierCounts &o);
};

struct LotLimitOutlier {
    std::string file;
    double value = 0;
    std::optional<LotWindow> window;  // the image's own window, for a window parameter
};

struct LotSigmaOutlier {
    std::string file;
    double value = 0;
    double sigmas = 0;  // signed distance from the mean in sd
};

// One parameter over one kind's images that carry it.
struct LotParameterSummary {
    LotParameter parameter = 0;
    uint64_t count = 0;
    double min = 0, max = 0, mean = 0;
    std::optional<double> sd;
    // Held against a limit: Cpk, and for a window each side's one-sided Cpk.
    std::optional<double> cpk, cpkLower, cpkUpper;
    uint64_t outsideLimits = 0;                 // images, all counted
    std::vector<LotLimitOutlier> outsideList;   // the first kLimitOutliersKept
    std::vector<LotSigmaOutlier> beyond3Sigma;  // most extreme first
    bool beyondComplete = true;                 // false: more may lie beyond 3 sigma
    // Values beyond 3 sigma, every one counted: known when beyond3Sigma
    // holds them all, or when every value was seen again
    // (count_beyond_3sigma); none otherwise.
    std::optional<uint64_t> beyond3SigmaCount;
};

struct LotGoldenSet {
    std::array<double, 3> ratios{};  // R/G, B/G, Gr/Gb
    uint64_t images = 0;
    bool majority = false;           // the set most images carry
    std::vector<std::string> files;  // the first kGoldenFilesKept
};

// One plug-in's images, a population of their own.
struct LotKindSummary {
    std::string plugin;  // "" for values no plug-in is named for
    uint64_t images = 0;
    std::vector<LotGoldenSet> goldenSets;
    uint64_t goldenImagesUnkept = 0;              // images whose set came after the kept ones
    std::vector<LotParameterSummary> parameters;  // those any image carried, in table order
    LotOutlierCounts outliers;
};

struct LotPluginYield {
    std::string plugin;  // "" for the images no plug-in took
    uint64_t images = 0, allOk = 0;
};

struct LotStatusWordCount {
    std::string word;
    uint64_t images = 0, ok = 0;
    std::vector<std::pair<std::string, uint64_t>> statuses;  // by status name
};

struct LotSummary {
    uint64_t images = 0, errors = 0, allOk = 0;
    uint64_t filesOfNoImageSize = 0;
    std::vector<std::string> noImageSizeFiles;  // the first kNoImageSizeFilesKept
    std::vector<LotPluginYield> plugins;        // by plug-in name
    // The known status words in word order, then any other.
    std::vector<LotStatusWordCount> statusWords;
    uint64_t distinctSerials = 0, imagesOnRepeatedSerials = 0;
    std::span<const lot::RepeatedSerial> repeatedSerials;  // in the order they repeated
    // Names an image by its add number.
    std::function<std::string(uint64_t index)> fileName;
    std::vector<LotKindSummary> kinds;  // by plug-in name
    LotOutlierCounts outliers;

    uint64_t decoded() const { return images - errors; }
};

// Repeated serials named one by one in the text (all in the JSON).
inline constexpr size_t kLotRepeatsListed = 50;

// The summary at the end of a batch run: yield overall, per plug-in and per
// status word and status; the repeated serials named; per plug-in the
// golden sets and outliers counted and the parameters with limits. A lot of
// one plug-in has no per-plug-in headings.
std::string lot_summary_text(const LotSummary &summary);
// "Outliers: 1 parameter value (1 image) outside its limits, ...", without a
// full stop.
std::string lot_outliers_text(const LotOutlierCounts &outliers);

// Everything as JSON: yield, repeated serials with their files, and per
// plug-in ("kinds") its golden sets with the files of the minority ones,
// and per parameter count, min, max, mean, sd, Cpk and outliers with their
// files.
Json lot_summary_json(const LotSummary &summary);
// The same as lot_summary_json().dump(2) and a newline, streamed: a lot
// with many repeated serials is never held as one JSON document in memory.
void write_lot_summary_json(std::ostream &out, const LotSummary &summary);

}  // namespace zubcal
