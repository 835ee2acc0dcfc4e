#include "serial_repeats.h"

#include <algorithm>

namespace zubcal::lot {
namespace {

// FNV-1a, 64 bits: stable across builds and runs, and spread well enough
// for a table indexed by its low bits after the final mix below.
uint64_t serial_hash(std::string_view plugin, std::string_view serial) {
    uint64_t h = 0xcbf29ce484222325u;
    const auto mix = [&](std::string_view s) {
        for (unsigned char c : s) {
            h = (h ^ c) * 0x100000001b3u;
        }
    };
    mix(plugin);
    h = (h ^ 0xffu) * 0x100000001b3u;  // a byte no text here holds, between the two
    mix(serial);
    // Murmur3's finaliser, so that the low bits depend on every input bit.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    return h == 0 ? 1 : h;  // 0 marks an empty slot
}

}  // namespace

void SerialRepeats::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot &s : old) {
        if (s.hash == 0) continue;
        size_t i = s.hash & mask;
        while (slots_[i].hash != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

SerialRepeats::Slot &SerialRepeats::find_or_insert(uint64_t hash, uint64_t index, uint64_t content,
                                                   bool &inserted) {
    if ((used_ + 1) * 2 > slots_.size()) {
        grow();
    }
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].hash != 0 && slots_[i].hash != hash) {
        i = (i + 1) & mask;
    }
    inserted = slots_[i].hash == 0;
    if (inserted) {
        slots_[i] = {hash, index, content};
        ++used_;
    }
    return slots_[i];
}

void SerialRepeats::add(std::string_view plugin, std::string_view serial, uint64_t index,
                        uint64_t contentHash) {
    const uint64_t hash = serial_hash(plugin, serial);
    bool inserted = false;
    Slot &slot = find_or_insert(hash, index, contentHash, inserted);
    if (inserted) {
        return;
    }
    if ((slot.first & kRepeated) == 0) {
        repeated_.push_back(
            {std::string(plugin), std::string(serial), 1, {slot.first}, {slot.firstContent}, true});
        slot.first = kRepeated | (repeated_.size() - 1);
        ++imagesOnRepeats_;
    }
    RepeatedSerial &r = repeated_[slot.first & ~kRepeated];
    ++r.count;
    ++imagesOnRepeats_;
    if (r.images.size() <= moreKept_) {
        r.images.push_back(index);
    }
    if (std::find(r.contents.begin(), r.contents.end(), contentHash) == r.contents.end()) {
        if (r.contents.size() <= moreKept_) {
            r.contents.push_back(contentHash);
        } else {
            r.contentsComplete = false;
        }
    }
}

}  // namespace zubcal::lot
