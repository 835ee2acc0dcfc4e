// What the report draws of a lot, gathered as the images stream past, per
// plug-in (the image kind, as LotStats keeps its figures): a histogram of
// every lot parameter, the limits it is judged by, and the mean and standard
// deviation of every lens-shading entry.
//
// Like LotStats, nothing per image is kept: a histogram has a fixed number
// of bins whose range widens as values arrive, and an LSC map keeps a
// running mean and variance per entry, so a lot of any size runs in constant
// memory.
#pragma once

#include <zub_cal/cal_records.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zubcal {

// A histogram whose bins are fixed before the values are seen. Bins have
// one width; the first two distinct values set it so that they sit in the
// middle half of the range. A value outside the range doubles the width by
// merging neighbouring bins in pairs, the old range becoming the lower or
// upper half of the new one, until the value fits. Bin i holds
// low + i * width <= x < low + (i + 1) * width. Values that are not finite
// are counted apart.
class StreamedHistogram {
  public:
    static constexpr size_t kDefaultBins = 40;
    explicit StreamedHistogram(size_t bins = kDefaultBins);  // bins: even, at least 2

    void add(double x);

    uint64_t count() const { return count_; }  // finite values added
    uint64_t notFinite() const { return notFinite_; }
    // The bins as they stand: all of them, over [low, low + bins * width).
    // Before two distinct values arrived there is one bin around the value.
    double low() const;
    double width() const;
    std::vector<uint64_t> counts() const;

    // The same without the empty bins at either end, for drawing.
    struct Trimmed {
        double low = 0, high = 0;
        std::vector<uint64_t> counts;
    };
    Trimmed trimmed() const;

  private:
    void widen(double x);
    size_t bins_;
    uint64_t count_ = 0, notFinite_ = 0;
    // Until a second distinct value arrives: the one value seen.
    double first_ = 0;
    double low_ = 0, width_ = 0;  // width 0: not yet laid out
    std::vector<uint64_t> counts_;
};

// Mean and sample standard deviation of every entry of a set of tables of
// one shape (Welford per entry).
class EntryStats {
  public:
    explicit EntryStats(size_t entries);
    void add(std::span<const float> values);  // values.size() == entries
    uint64_t count() const { return count_; }
    std::vector<double> mean() const;
    // 0 for every entry below two tables.
    std::vector<double> sd() const;

  private:
    uint64_t count_ = 0;
    std::vector<double> mean_, m2_;
};

class LotPictures {
  public:
    LotPictures();

    // `lsc`: the image's four lens-shading tables in record order, when its
    // shading decoded.
    void add(const LotImage &image, std::optional<std::span<const float>> lsc = std::nullopt);

    // A plug-in's histogram of a parameter (empty for a plug-in no image
    // of the lot carried).
    const StreamedHistogram &histogram(const std::string &plugin, LotParameter p) const;
    // The limits a parameter's histogram is drawn against: the AF stroke's
    // 0, and for a unit ratio the window most of the plug-in's images carry,
    // with how many do (unit windows follow each image's golden set and
    // limits).
    struct Limits {
        std::optional<double> lower, upper;
        uint64_t images = 0;  // images that carry this window (window parameters)
        uint64_t of = 0;      // images that carry any window
    };
    Limits limits(const std::string &plugin, LotParameter p) const;

    // Per plug-in name: the four tables' entries over the images whose
    // shading decoded.
    const std::map<std::string, EntryStats> &lsc() const { return lsc_; }

  private:
    static constexpr size_t kWindowsKept = 16;
    struct WindowCount {
        LotWindow window;
        uint64_t images = 0;
    };
    struct Kind {
        std::array<StreamedHistogram, kLotParameterCount> histograms;
        // Window parameters: the windows the images carry, and how many do.
        std::array<std::vector<WindowCount>, kLotParameterCount> windows;
        std::array<uint64_t, kLotParameterCount> windowed{};
    };
    static void add_to_kind(Kind &kind, const LotValues &values, const LotImage &image);
    std::map<std::string, Kind> kinds_;
    std::map<std::string, EntryStats> lsc_;
};

}  // namespace zubcal
