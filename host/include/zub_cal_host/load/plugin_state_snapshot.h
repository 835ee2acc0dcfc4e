// What a fresh load of a plug-in would give, without loading it again.
//
// A plug-in keeps all its state (status record, debug flag, page choices) in
// its writable data, the .data and .bss that relocation does not own: it has
// no heap and no constructors. Copying that data once after loading and
// writing it back later gives a just-loaded instance in well under a
// microsecond. The fuzz targets need it because libFuzzer keeps writing to
// the coverage counters of a library it saw loaded, so one unloaded under it
// leaves the fuzzer writing into freed memory; the benchmarks use it to show
// what a clean state per image costs without a reload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zubcal {

class PluginStateSnapshot {
  public:
    // Records the writable data of the loaded library that holds
    // `addressInPlugin` (any address inside it, such as a slot the entry
    // point filled). Throws std::runtime_error when no loaded library holds
    // it or the library has no writable data.
    explicit PluginStateSnapshot(const void *addressInPlugin);

    // Writes the recorded bytes back.
    void restore() const;

    size_t bytes() const;

  private:
    struct Range {
        uint8_t *start;
        std::vector<uint8_t> saved;
    };
    std::vector<Range> ranges_;
};

}  // namespace zubcal
