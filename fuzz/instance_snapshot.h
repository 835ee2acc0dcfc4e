// Bringing a loaded plug-in back to the state it had right after loading.
//
// A plug-in keeps all its state (status record, debug flag, page choices) in
// its writable data. Copying that data back gives a fresh instance without
// unloading: libFuzzer registers the coverage counters of an instrumented
// library when it is loaded and keeps using them, so a library that is
// unloaded while the fuzzer runs leaves it writing into freed memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zubcal::fuzz {

class InstanceSnapshot {
  public:
    // Records the writable data of the loaded library that holds `code`.
    explicit InstanceSnapshot(const void *code);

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

}  // namespace zubcal::fuzz
