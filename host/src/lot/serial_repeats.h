// Serial numbers that occur more than once in a lot. The one cost that grows
// with the lot: 24 bytes per distinct serial in an open-addressed table kept
// between a quarter and a half full. Only repeated serials keep their text,
// their images' add numbers (the first, and at most `moreKept` others) and
// the distinct content hashes of their images.
#pragma once

#include <zub_cal_host/lot/lot_summary.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::lot {

class SerialRepeats {
  public:
    explicit SerialRepeats(size_t moreKept) : moreKept_(moreKept) {}

    void add(std::string_view plugin, std::string_view serial, uint64_t index,
             uint64_t contentHash);

    uint64_t distinctSerials() const { return used_; }
    uint64_t imagesOnRepeats() const { return imagesOnRepeats_; }
    // In the order their second image came.
    const std::vector<RepeatedSerial> &repeated() const { return repeated_; }

  private:
    struct Slot {
        uint64_t hash = 0;  // 0: empty
        // The add number of its first image; once the serial is seen again,
        // kRepeated with its place in `repeated_`.
        uint64_t first = 0;
        uint64_t firstContent = 0;  // the content hash of the first image
    };
    static constexpr uint64_t kRepeated = uint64_t{1} << 63;

    Slot &find_or_insert(uint64_t hash, uint64_t index, uint64_t content, bool &inserted);
    void grow();

    size_t moreKept_;
    std::vector<Slot> slots_;
    uint64_t used_ = 0;
    uint64_t imagesOnRepeats_ = 0;
    std::vector<RepeatedSerial> repeated_;
};

}  // namespace zubcal::lot
