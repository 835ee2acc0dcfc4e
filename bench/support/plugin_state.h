// What a fresh load would give, without loading: the writable bytes of a
// loaded plug-in that relocation does not own (its .data and .bss), copied
// once and written back before each use. Sound only for a plug-in whose
// whole state lives there: no heap and no constructors, as both plug-ins
// are built. The benchmarks use it to show what a host that needs a clean
// state per image (the OTP page choice) would pay without reloading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zubcal::bench {

class PluginStateSnapshot {
  public:
    // `addressInPlugin`: any address inside the loaded plug-in, such as a
    // slot of the table it filled. Throws std::runtime_error when no loaded
    // object holds it.
    explicit PluginStateSnapshot(const void *addressInPlugin);

    void restore() const;
    size_t bytes() const;

  private:
    struct Range {
        uint8_t *start;
        std::vector<uint8_t> saved;
    };
    std::vector<Range> ranges_;
};

}  // namespace zubcal::bench
