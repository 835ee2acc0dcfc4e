/*
 * Copies image bytes up against a page that allows no access, so that a read running off the
 * guarded end faults at once instead of returning neighbouring memory. GuardedImage makes one
 * mapping per image and can guard either end. GuardedImageBuffer maps one memory file twice, to
 * write and to read, so that place() can lay image after image against the same guard page without
 * a further system call.
 */
#include "zub_cal_host/load/guarded_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zubcal {

GuardedImage::GuardedImage(std::span<const uint8_t> bytes, Guard guard) : size_(bytes.size()) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 100 bytes take one data page and a mapping of 12288. An empty image
    // takes none, and its start is then the second guard page.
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
    // Unless the size is a multiple of the page, only one end can touch a guard: those 100 bytes
    // start 3996 into their page for Guard::After.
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

GuardedImageBuffer::GuardedImageBuffer(size_t capacity)
    : page_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
    capacity_ = (capacity + page_ - 1) / page_ * page_;
    fd_ = ::memfd_create("zubcal_image", MFD_CLOEXEC);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(capacity_)) != 0) {
        throw std::runtime_error(std::string("cannot create an image buffer: ") +
                                 std::strerror(errno));
    }
    void *writable = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    // Reserves one page more than the buffer. MAP_FIXED then replaces all but that last page with
    // the file, which leaves the guard directly behind the readable view.
    void *reserved =
        ::mmap(nullptr, capacity_ + page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (writable == MAP_FAILED || reserved == MAP_FAILED ||
        ::mmap(reserved, capacity_, PROT_READ, MAP_SHARED | MAP_FIXED, fd_, 0) == MAP_FAILED) {
        throw std::runtime_error(std::string("cannot map an image buffer: ") +
                                 std::strerror(errno));
    }
    writable_ = static_cast<uint8_t *>(writable);
    readable_ = static_cast<uint8_t *>(reserved);
}

GuardedImageBuffer::~GuardedImageBuffer() {
    if (writable_ != nullptr) ::munmap(writable_, capacity_);
    if (readable_ != nullptr) ::munmap(readable_, capacity_ + page_);
    if (fd_ >= 0) ::close(fd_);
}

// Overwrites what the last call placed, so earlier pointers see the new bytes. Bytes before the
// image stay readable; only its end is guarded.
const uint8_t *GuardedImageBuffer::place(std::span<const uint8_t> bytes) {
    if (bytes.size() > capacity_) return nullptr;
    const size_t offset = capacity_ - bytes.size();
    if (!bytes.empty()) std::memcpy(writable_ + offset, bytes.data(), bytes.size());
    return readable_ + offset;
}

}  // namespace zubcal
