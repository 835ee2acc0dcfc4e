// The running figures of one parameter over a lot: count, range, mean and
// variance (Welford), and the most extreme values with their images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zubcal::lot {

// Welford's update: mean and the sum of squared deviations from it, exact
// to rounding however many values come, with no sum that grows unbounded.
struct RunningStats {
    uint64_t count = 0;
    double mean = 0, m2 = 0, min = 0, max = 0;

    void add(double x);
    // Sample standard deviation (n - 1); none below two values.
    std::optional<double> sd() const;
    // One-sided capability of a quantity whose limit is 0: mean / (3 sd);
    // none when sd is missing or 0.
    std::optional<double> cpk_above_zero() const;
};

struct Extreme {
    double value = 0;
    uint64_t index = 0;  // add number of the image
    std::string file;
};

// The `keep` highest and the `keep` lowest values seen, with their images.
class Extremes {
  public:
    explicit Extremes(size_t keep) : keep_(keep) {}
    void add(double value, uint64_t index, const std::string &file);
    // Both sets, each image once, in no particular order.
    std::vector<Extreme> candidates() const;
    // True when a side is full: values beyond its least extreme member were dropped.
    bool highFull() const { return highest_.size() == keep_; }
    bool lowFull() const { return lowest_.size() == keep_; }
    // The least extreme member kept on each side (valid when that side is full).
    double highFloor() const { return highest_.front().value; }
    double lowCeiling() const { return lowest_.front().value; }

  private:
    size_t keep_;
    std::vector<Extreme> highest_;  // heaps with the least extreme member in front
    std::vector<Extreme> lowest_;
};

}  // namespace zubcal::lot
