/*
 * Builds up what is needed to draw a lot, per plug-in, without keeping the images: a histogram for
 * each parameter, counts of the distinct windows seen, and the mean and deviation of each table
 * entry. LotPictures::add works out an image's values, hands each to its StreamedHistogram and
 * passes the table, when there is one, to EntryStats. A histogram picks its range from the first
 * two differing values and then doubles it as needed, so the number of bins never grows.
 * histogram() and limits() read the result back and accept a plug-in that was never added.
 */
#include "zub_cal_host/lot/lot_pictures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "running_stats.h"

namespace zubcal {

// Widening merges bins in pairs and moves the old range by half the bins, so an odd number could
// not be merged exactly.
StreamedHistogram::StreamedHistogram(size_t bins) : bins_(bins) {
    if (bins < 2 || bins % 2 != 0) {
        throw std::invalid_argument("a streamed histogram needs an even number of bins");
    }
}

void StreamedHistogram::add(double x) {
    // Doubling the range would never take in an infinity, so such values are only counted.
    if (!std::isfinite(x)) {
        ++notFinite_;
        return;
    }
    ++count_;
    if (count_ == 1) {
        first_ = x;
        return;
    }
    // A width of 0 means that all values so far equal first_; count_ alone describes them and no
    // bins exist yet.
    if (width_ == 0) {
        if (x == first_) {
            return;
        }
        // Lay the bins out so that both values sit in the middle half.
        const double lo = std::min(x, first_), hi = std::max(x, first_);
        // With 8 bins and the values 10 and 14 the width is 1 and the range 8 to 16, so they fall
        // in bins 2 and 6.
        width_ = (hi - lo) / static_cast<double>(bins_ / 2);
        low_ = lo - static_cast<double>(bins_ / 4) * width_;
        counts_.assign(bins_, 0);
        const auto place = [&](double v, uint64_t n) {
            auto i = static_cast<size_t>(std::floor((v - low_) / width_));
            counts_[std::min(i, bins_ - 1)] += n;
        };
        // count_ already includes x, so the count_ - 1 earlier values all belong to first_.
        place(first_, count_ - 1);
        place(x, 1);
        return;
    }
    widen(x);
    const double at = std::floor((x - low_) / width_);
    ++counts_[std::clamp(static_cast<size_t>(at), size_t{0}, bins_ - 1)];
}

// Doubles the width until `x` lies in the range.
void StreamedHistogram::widen(double x) {
    const auto index = [&] { return std::floor((x - low_) / width_); };
    while (index() < 0 || index() >= static_cast<double>(bins_)) {
        std::vector<uint64_t> merged(bins_, 0);
        // The old range becomes the upper half when x lies below it.
        const size_t offset = index() < 0 ? bins_ / 2 : 0;
        if (offset != 0) {
            low_ -= static_cast<double>(bins_) * width_;
        }
        for (size_t i = 0; i < bins_; ++i) {
            // Bins 2i and 2i+1 become one. From the range 8 to 16, the value 17 gives 8 to 24 and
            // moves old bin 2 to 1; the value 5 gives 0 to 16 and moves it to 5.
            merged[offset + i / 2] += counts_[i];
        }
        counts_ = std::move(merged);
        width_ *= 2;
    }
}

double StreamedHistogram::low() const {
    if (width_ != 0) return low_;
    return first_ - width() / 2;
}

double StreamedHistogram::width() const {
    if (width_ != 0) return width_;
    // One bin around the single value.
    return first_ == 0 ? 1.0 : std::fabs(first_) * 1e-3;
}

std::vector<uint64_t> StreamedHistogram::counts() const {
    if (width_ != 0) return counts_;
    if (count_ == 0) return {};
    return {count_};
}

// Cuts the empty bins at both ends; high is the upper edge of the last bin kept. If nothing was
// added, counts is empty and low equals high.
StreamedHistogram::Trimmed StreamedHistogram::trimmed() const {
    const std::vector<uint64_t> all = counts();
    size_t first = 0, last = all.size();
    while (first < last && all[first] == 0) ++first;
    while (last > first && all[last - 1] == 0) --last;
    Trimmed t;
    t.low = low() + static_cast<double>(first) * width();
    t.high = low() + static_cast<double>(last) * width();
    t.counts.assign(all.begin() + static_cast<ptrdiff_t>(first),
                    all.begin() + static_cast<ptrdiff_t>(last));
    return t;
}

EntryStats::EntryStats(size_t entries) : mean_(entries, 0.0), m2_(entries, 0.0) {}

void EntryStats::add(std::span<const float> values) {
    if (values.size() != mean_.size()) {
        throw std::invalid_argument("tables of another shape");
    }
    ++count_;
    const double n = static_cast<double>(count_);
    for (size_t i = 0; i < values.size(); ++i) {
        const double x = values[i];
        const double delta = x - mean_[i];
        // Welford's update: m2_ needs the distance to the mean both before and after this step.
        // The values 1 and 3 give mean 2 and m2_ 2, hence an sd of about 1.41.
        mean_[i] += delta / n;
        m2_[i] += delta * (x - mean_[i]);
    }
}

std::vector<double> EntryStats::mean() const { return mean_; }

std::vector<double> EntryStats::sd() const {
    std::vector<double> out(m2_.size(), 0.0);
    if (count_ < 2) return out;
    for (size_t i = 0; i < m2_.size(); ++i) {
        out[i] = std::sqrt(std::max(0.0, m2_[i]) / static_cast<double>(count_ - 1));
    }
    return out;
}

LotPictures::LotPictures() = default;

void LotPictures::add(const LotImage &image, std::optional<std::span<const float>> lsc) {
    if (image.noImageSize) return;
    const LotValues values = lot_parameter_values(image);
    const auto present = [](const auto &v) { return v.has_value(); };
    if (std::any_of(values.begin(), values.end(), present) ||
        std::any_of(image.windows.begin(), image.windows.end(), present)) {
        add_to_kind(kinds_[image.plugin], values, image);
    }
    if (lsc) {
        // The first table of a plug-in fixes the number of entries; a later one of another size
        // makes EntryStats::add throw.
        auto entry = lsc_.try_emplace(image.plugin, lsc->size()).first;
        entry->second.add(*lsc);
    }
}

void LotPictures::add_to_kind(Kind &kind, const LotValues &values, const LotImage &image) {
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        if (values[i]) kind.histograms[i].add(*values[i]);
        const std::optional<LotWindow> &window = image.windows[i];
        if (!window) continue;
        // Counts every window, also one that no longer fits in the kept list, so that limits() can
        // report its images out of all windowed ones.
        ++kind.windowed[i];
        auto &kept = kind.windows[i];
        const auto found = std::find_if(kept.begin(), kept.end(), [&](const WindowCount &w) {
            return w.window.low == window->low && w.window.high == window->high;
        });
        if (found != kept.end()) {
            ++found->images;
        } else if (kept.size() < kWindowsKept) {
            kept.push_back({*window, 1});
        }
    }
}

const StreamedHistogram &LotPictures::histogram(const std::string &plugin, LotParameter p) const {
    static const StreamedHistogram empty;
    const auto kind = kinds_.find(plugin);
    return kind == kinds_.end() ? empty : kind->second.histograms[p];
}

LotPictures::Limits LotPictures::limits(const std::string &plugin, LotParameter p) const {
    Limits out;
    switch (kLotParameters[p].limit) {
        case LotLimit::None:
            return out;
        case LotLimit::AboveZero:
            out.lower = 0;
            return out;
        case LotLimit::Window:
            break;
    }
    const auto kind = kinds_.find(plugin);
    if (kind == kinds_.end() || kind->second.windows[p].empty()) return out;
    const auto &windows = kind->second.windows[p];
    // Among windows with equally many images, max_element returns the one kept first.
    const auto most = std::max_element(
        windows.begin(), windows.end(),
        [](const WindowCount &a, const WindowCount &b) { return a.images < b.images; });
    out.lower = most->window.low;
    out.upper = most->window.high;
    out.images = most->images;
    out.of = kind->second.windowed[p];
    return out;
}

}  // namespace zubcal
