#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <zub_cal_host/load/plugin_state_snapshot.h>

#include <algorithm>
#include <stdexcept>

namespace zubcal {
namespace {

// The sanitizers keep poisoned red zones between a library's globals; a copy
// of the whole data segment must step over them without being checked. The
// volatile accesses keep the loop from becoming a (checked) memcpy call.
__attribute__((no_sanitize("address", "undefined"))) void copy_unchecked(
    volatile uint8_t *to, const volatile uint8_t *from, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        to[i] = from[i];
    }
}

struct Search {
    uintptr_t base;
    std::vector<std::pair<uintptr_t, uintptr_t>> writable;
    bool found = false;
};

int visit(dl_phdr_info *info, size_t, void *data) {
    auto *search = static_cast<Search *>(data);
    if (info->dlpi_addr != search->base) {
        return 0;
    }
    search->found = true;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The loader makes the relocated part read-only once it is done, up to
    // the last whole page of the PT_GNU_RELRO range.
    uintptr_t relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_GNU_RELRO) {
            relroEnd = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(page - 1);
        }
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0) {
            continue;
        }
        const uintptr_t start = std::max(info->dlpi_addr + ph.p_vaddr, relroEnd);
        const uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        if (start < end) {
            search->writable.emplace_back(start, end);
        }
    }
    return 1;
}

}  // namespace

PluginStateSnapshot::PluginStateSnapshot(const void *addressInPlugin) {
    Dl_info where{};
    if (::dladdr(addressInPlugin, &where) == 0 || where.dli_fbase == nullptr) {
        throw std::runtime_error("no loaded library holds the given address");
    }
    Search search{reinterpret_cast<uintptr_t>(where.dli_fbase), {}};
    ::dl_iterate_phdr(visit, &search);
    if (!search.found || search.writable.empty()) {
        throw std::runtime_error("the plug-in's writable data was not found");
    }
    for (auto [start, end] : search.writable) {
        Range r{reinterpret_cast<uint8_t *>(start), std::vector<uint8_t>(end - start)};
        copy_unchecked(r.saved.data(), r.start, r.saved.size());
        ranges_.push_back(std::move(r));
    }
}

void PluginStateSnapshot::restore() const {
    for (const auto &r : ranges_) {
        copy_unchecked(r.start, r.saved.data(), r.saved.size());
    }
}

size_t PluginStateSnapshot::bytes() const {
    size_t total = 0;
    for (const auto &r : ranges_) {
        total += r.saved.size();
    }
    return total;
}

}  // namespace zubcal
