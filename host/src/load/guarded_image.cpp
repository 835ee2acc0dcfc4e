#include "zub_cal_host/load/guarded_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace zubcal {

GuardedImage::GuardedImage(std::span<const uint8_t> bytes, Guard guard) : size_(bytes.size()) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t dataPages = (size_ + page - 1) / page;
    mappingSize_ = (dataPages + 2) * page;
    mapping_ = ::mmap(nullptr, mappingSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        throw std::runtime_error("cannot map a guarded image");
    }
    auto *base = static_cast<uint8_t *>(mapping_);
    uint8_t *usable = base + page;
    const size_t usableSize = dataPages * page;
    if (usableSize > 0 && ::mprotect(usable, usableSize, PROT_READ | PROT_WRITE) != 0) {
        throw std::runtime_error("cannot open a guarded image for writing");
    }
    uint8_t *start = guard == Guard::After ? usable + usableSize - size_ : usable;
    if (size_ > 0) {
        std::memcpy(start, bytes.data(), size_);
    }
    if (usableSize > 0) {
        ::mprotect(usable, usableSize, PROT_READ);
    }
    data_ = start;
}

GuardedImage::~GuardedImage() {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mappingSize_);
    }
}

}  // namespace zubcal
