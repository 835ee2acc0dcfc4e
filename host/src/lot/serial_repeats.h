// Serial numbers that occur more than once in a lot. The one cost that grows
// with the lot: 16 bytes per distinct serial in an open-addressed table kept
// between a quarter and a half full. Only repeated serials keep their text and
// files, and only the first kRepeatedSerialsKept of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zubcal::lot {

struct RepeatedSerial {
    std::string plugin, serial;
    uint64_t firstIndex = 0;         // add number of its first image
    uint64_t count = 0;              // images carrying it
    std::vector<std::string> files;  // from the second image on, at most filesKept
};

class SerialRepeats {
  public:
    SerialRepeats(size_t serialsKept, size_t filesKept)
        : serialsKept_(serialsKept), filesKept_(filesKept) {}

    void add(std::string_view plugin, std::string_view serial, uint64_t index,
             const std::string &file);

    uint64_t distinctSerials() const { return used_; }
    uint64_t repeatedSerials() const { return repeatedSerials_; }
    uint64_t imagesOnRepeats() const { return imagesOnRepeats_; }
    // In the order their second image came.
    const std::vector<RepeatedSerial> &kept() const { return kept_; }

  private:
    struct Slot {
        uint64_t hash = 0;   // 0: empty
        uint64_t first = 0;  // add number of the first image; top bit: seen again
    };
    static constexpr uint64_t kSeenAgain = uint64_t{1} << 63;

    Slot &find_or_insert(uint64_t hash, uint64_t index, bool &inserted);
    void grow();

    size_t serialsKept_, filesKept_;
    std::vector<Slot> slots_;
    uint64_t used_ = 0;
    uint64_t repeatedSerials_ = 0, imagesOnRepeats_ = 0;
    std::vector<RepeatedSerial> kept_;
    std::unordered_map<uint64_t, size_t> keptByHash_;
};

}  // namespace zubcal::lot
