/*
 * Saves and rewrites the writable memory of one loaded object. The constructor has dl_iterate_phdr
 * call visit for each object until one holds the address, then copies the ranges found, and
 * restore writes them back in place. The ranges are raw addresses, so the plug-in must stay loaded
 * as long as restore may be called.
 */
#include "plugin_state.h"

#include <link.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zubcal::bench {
namespace {

struct Search {
    uintptr_t address;
    std::vector<std::pair<uintptr_t, uintptr_t>> writable;  // [start, end) past RELRO
    bool found = false;
};

// Returning 0 moves on to the next object; 1 ends the walk.
int visit(dl_phdr_info *info, size_t, void *data) {
    auto *search = static_cast<Search *>(data);
    bool holds = false;
    uintptr_t relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && search->address >= start &&
            search->address < start + ph.p_memsz) {
            holds = true;
        }
        if (ph.p_type == PT_GNU_RELRO) {
            relroEnd = start + ph.p_memsz;
        }
    }
    if (!holds) {
        return 0;
    }
    // A second pass, because the RELRO header may come after the segments it cuts.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0) {
            continue;
        }
        // RELRO memory is read-only after relocation, and writing it back would fault. A segment
        // from 0x3000 to 0x5000 with RELRO up to 0x4000 keeps 0x4000 to 0x5000; one wholly inside
        // RELRO comes out empty and is dropped.
        const uintptr_t start = std::max(info->dlpi_addr + ph.p_vaddr, relroEnd);
        const uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        if (start < end) {
            search->writable.emplace_back(start, end);
        }
    }
    search->found = true;
    return 1;
}

}  // namespace

PluginStateSnapshot::PluginStateSnapshot(const void *addressInPlugin) {
    Search search{reinterpret_cast<uintptr_t>(addressInPlugin), {}};
    dl_iterate_phdr(visit, &search);
    if (!search.found) {
        throw std::runtime_error("no loaded object holds the address");
    }
    for (const auto &[start, end] : search.writable) {
        auto *p = reinterpret_cast<uint8_t *>(start);
        ranges_.push_back({p, std::vector<uint8_t>(p, p + (end - start))});
    }
}

void PluginStateSnapshot::restore() const {
    for (const Range &r : ranges_) {
        std::memcpy(r.start, r.saved.data(), r.saved.size());
    }
}

size_t PluginStateSnapshot::bytes() const {
    size_t n = 0;
    for (const Range &r : ranges_) {
        n += r.saved.size();
    }
    return n;
}

}  // namespace zubcal::bench
