#include "running_stats.h"

#include <algorithm>
#include <cmath>

namespace zubcal::lot {

void RunningStats::add(double x) {
    ++count;
    if (count == 1) {
        min = max = x;
    } else {
        min = std::min(min, x);
        max = std::max(max, x);
    }
    const double delta = x - mean;
    mean += delta / static_cast<double>(count);
    m2 += delta * (x - mean);
}

std::optional<double> RunningStats::sd() const {
    if (count < 2) {
        return std::nullopt;
    }
    return std::sqrt(std::max(0.0, m2) / static_cast<double>(count - 1));
}

std::optional<double> RunningStats::cpk_above_zero() const {
    const auto s = sd();
    if (!s || *s == 0) {
        return std::nullopt;
    }
    return mean / (3 * *s);
}

namespace {

// Keeps in `heap` the `keep` most extreme values, `moreExtreme(a, b)` saying
// when a is more extreme than b. Ordered by it, the heap's front is its
// least extreme member: the one a new value has to beat.
template <typename MoreExtreme>
void offer(std::vector<Extreme> &heap, size_t keep, double value, uint64_t index,
           const std::string &file, MoreExtreme moreExtreme) {
    const auto order = [&](const Extreme &a, const Extreme &b) {
        return moreExtreme(a.value, b.value);
    };
    if (heap.size() < keep) {
        heap.push_back({value, index, file});
        std::push_heap(heap.begin(), heap.end(), order);
        return;
    }
    if (keep == 0 || !moreExtreme(value, heap.front().value)) {
        return;
    }
    std::pop_heap(heap.begin(), heap.end(), order);
    heap.back() = {value, index, file};
    std::push_heap(heap.begin(), heap.end(), order);
}

}  // namespace

void Extremes::add(double value, uint64_t index, const std::string &file) {
    offer(highest_, keep_, value, index, file, [](double a, double b) { return a > b; });
    offer(lowest_, keep_, value, index, file, [](double a, double b) { return a < b; });
}

std::vector<Extreme> Extremes::candidates() const {
    std::vector<Extreme> out = highest_;
    for (const auto &e : lowest_) {
        if (std::none_of(out.begin(), out.end(),
                         [&](const Extreme &o) { return o.index == e.index; })) {
            out.push_back(e);
        }
    }
    return out;
}

}  // namespace zubcal::lot
