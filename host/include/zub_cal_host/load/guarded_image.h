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

// Room for image after image, each placed as GuardedImage places one (its
// last byte against an inaccessible page, read-only to the decoder), for a
// worker that decodes many: no mapping per image. A memory file mapped
// twice: writable for copying in, and read-only, followed by the guard page,
// for the decoder.
class GuardedImageBuffer {
  public:
    // Room for `capacity` bytes, rounded up to whole pages. Throws
    // std::runtime_error.
    explicit GuardedImageBuffer(size_t capacity);
    GuardedImageBuffer(const GuardedImageBuffer &) = delete;
    GuardedImageBuffer &operator=(const GuardedImageBuffer &) = delete;
    ~GuardedImageBuffer();

    // `bytes` copied against the guard page, valid until the next place();
    // nullptr when they do not fit (a GuardedImage of their own, then).
    const uint8_t *place(std::span<const uint8_t> bytes);

  private:
    int fd_ = -1;
    uint8_t *writable_ = nullptr;
    uint8_t *readable_ = nullptr;  // followed by the guard page
    size_t capacity_ = 0;
    size_t page_ = 0;
};

}  // namespace zubcal
