// An image placed against inaccessible memory, so that a decoder reading one
// byte before or after it faults at once instead of reading silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zubcal {

enum class Guard {
    After,   // the last byte sits against an inaccessible page
    Before,  // the first byte sits right after an inaccessible page
};

class GuardedImage {
  public:
    // Copies `bytes` into fresh pages and makes them read-only, so a decoder
    // that writes into the image faults too.
    explicit GuardedImage(std::span<const uint8_t> bytes, Guard guard = Guard::After);
    GuardedImage(const GuardedImage &) = delete;
    GuardedImage &operator=(const GuardedImage &) = delete;
    ~GuardedImage();

    const uint8_t *data() const { return data_; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }

  private:
    void *mapping_ = nullptr;
    size_t mappingSize_ = 0;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zubcal
