/*
 * Drives full decodes through a plug-in's function table, and boils one such decode down to its
 * CRC calls and log lines so that this floor can be timed alone. RequiredWork::of records the log
 * of a decode_all on a newly loaded instance and matches each check_crc16 line to a block from
 * crc_blocks; run and replay_all_lines then repeat that work without the plug-in. DeviceRoot puts
 * a temporary directory behind a process-wide environment variable, so it has to exist before the
 * decodes that write their dumps there.
 */
#include "decode_workload.h"

#include <stdlib.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/log_capture.h>

#include <algorithm>
#include <array>
#include <boost/crc.hpp>
#include <stdexcept>
#include <string>
#include <system_error>

#include "crc16.h"

namespace zubcal::bench {
namespace {

uint16_t crc_umts(const uint8_t *block, uint32_t length) {
    boost::crc_optimal<16, 0x8005, 0, 0, false, false> crc;
    crc.process_bytes(block, length);
    return crc.checksum();
}

// Same polynomial as crc_umts but with input and output bits reflected; a CRC line logs both
// values, and a block must reproduce both to match.
uint16_t crc_arc(const uint8_t *block, uint32_t length) {
    boost::crc_optimal<16, 0x8005, 0, 0, true, true> crc;
    crc.process_bytes(block, length);
    return crc.checksum();
}

// The stored CRC is the two bytes right after the block, high byte first: 0x12 0x34 gives 18 * 256
// + 52 = 0x1234. Where they don't both fit in the image the result is 0x10000, one more than two
// bytes can hold.
uint32_t reference_behind(std::span<const uint8_t> image, const CrcBlock &b) {
    const size_t r = size_t{b.offset} + b.length;
    return r + 1 < image.size() ? uint32_t{image[r]} * 256 + image[r + 1] : 0x10000;
}

}  // namespace

const char *slot_name(Slot slot) {
    switch (slot) {
        case Slot::Mnf:
            return "mnf";
        case Slot::Af:
            return "af";
        case Slot::Wb:
            return "wb";
        case Slot::Lsc:
            return "lsc";
        case Slot::Pdaf:
            return "pdaf";
        case Slot::Status:
            return "status";
    }
    return "?";
}

// True means only that the slot exists and was called, not that the decode succeeded. For a null
// slot the matching record keeps whatever an earlier call left in it.
bool call_slot(const EEPROMLibraryAPIs &apis, Slot slot, const uint8_t *image, uint32_t size,
               DecodeRecords &records) {
    switch (slot) {
        case Slot::Mnf:
            return apis.format_mnf_data != nullptr &&
                   (apis.format_mnf_data(image, size, &records.mnf), true);
        case Slot::Af:
            return apis.format_afc != nullptr && (apis.format_afc(image, size, &records.af), true);
        case Slot::Wb:
            return apis.format_wbdata != nullptr &&
                   (apis.format_wbdata(image, size, &records.wb), true);
        case Slot::Lsc:
            return apis.format_lsc != nullptr && (apis.format_lsc(image, size, &records.lsc), true);
        case Slot::Pdaf:
            return apis.format_pdaf != nullptr &&
                   (apis.format_pdaf(image, size, &records.pdaf), true);
        case Slot::Status:
            return apis.get_cal_status != nullptr && (apis.get_cal_status(&records.status), true);
    }
    return false;
}

void decode_all(const EEPROMLibraryAPIs &apis, const uint8_t *image, uint32_t size,
                DecodeRecords &records) {
    // Status comes last: get_cal_status is given no image, so it can only report what the calls
    // before it left in the plug-in.
    for (Slot slot : {Slot::Mnf, Slot::Af, Slot::Wb, Slot::Lsc, Slot::Pdaf, Slot::Status}) {
        call_slot(apis, slot, image, size, records);
    }
}

bool decoded_whole(PluginKind kind, const CalStatus &status) {
    // Only the status words listed for the kind count; a word outside that list may differ from OK
    // without making the result false.
    return std::ranges::all_of(kind_ops(kind).check.words,
                               [&](int32_t CalStatus::*word) { return status.*word == OK; });
}

namespace {

std::vector<CrcBlock> dw_crc_blocks() {
    std::vector<CrcBlock> blocks;
    for (const DwBlockInfo &b : kDwBlocks) {
        blocks.push_back({b.first, b.length});
    }
    return blocks;
}

std::vector<CrcBlock> otp_crc_blocks() {
    std::vector<CrcBlock> blocks;
    // The information page search, the white-balance block of the chosen
    // page, then the lens-shading page search.
    for (OtpCrcId id : {OtpCrcId::Info, OtpCrcId::Wb, OtpCrcId::Lsc}) {
        const OtpCrcInfo &crc = otp_crc_info(id);
        for (size_t k = 0; k < kOtpPageCount; ++k) {
            // Every page's block is listed, since the chosen page is not known here; the matching
            // in RequiredWork::of finds out which ones were really checked.
            blocks.push_back({otp_page_table(crc.page).offset(k) + crc.first, crc.length});
        }
    }
    return blocks;
}

}  // namespace

std::vector<CrcBlock> crc_blocks(PluginKind kind) {
    // Each kind's blocks, in the kinds table's order.
    constexpr auto kCrcBlocks = std::to_array({dw_crc_blocks, otp_crc_blocks});
    static_assert(kCrcBlocks.size() == kPluginKindCount, "a kind's CRC blocks");
    // The enum value is the index, so the table must follow the order of PluginKind; the assertion
    // checks only the count.
    return kCrcBlocks[static_cast<size_t>(kind)]();
}

RequiredWork RequiredWork::of(PluginKind kind, std::span<const uint8_t> image) {
    RequiredWork work;
    // The steps keep raw pointers into this copy, so it is filled first and must not be resized
    // afterwards.
    work.image_.assign(image.begin(), image.end());
    {
        const Plugin plugin = Plugin::load(kind);
        const EEPROMLibraryAPIs apis = plugin.apis();
        DecodeRecords records{};
        const LogSilencer quiet;
        work.calls_ = record_log([&] {
            decode_all(apis, work.image_.data(), static_cast<uint32_t>(work.image_.size()),
                       records);
        });
    }

    // A CRC line names its reference and both computed values; the block is
    // the next one of the plug-in's blocks, in decode order, that gives the
    // same three. Blocks with equal values and length cost the same.
    const std::vector<CrcBlock> blocks = crc_blocks(kind);
    // Each search starts just behind the last match and wraps round, which keeps equal blocks in
    // decode order and passes over blocks the plug-in skipped. With six blocks and a match at
    // index 5, the next search begins at 6 % 6 = 0.
    size_t cursor = 0;
    for (size_t i = 0; i < work.calls_.size(); ++i) {
        const LogCall &call = work.calls_[i];
        work.lineReplays_.push_back(log_replay_for(call));
        if (call.function() != "check_crc16") {
            work.steps_.push_back({nullptr, 0, 0, i, work.lineReplays_.back()});
            continue;
        }
        // One string and five integers: this guards the fixed argument positions read below.
        if (call.signature() != "siiiii") {
            throw std::runtime_error("unexpected CRC line format \"" + call.format + "\"");
        }
        const auto reference = static_cast<uint32_t>(call.args[2].integer);
        const auto crc = static_cast<uint16_t>(call.args[3].integer);
        const auto reverse = static_cast<uint16_t>(call.args[4].integer);
        bool found = false;
        for (size_t n = 0; n < blocks.size() && !found; ++n) {
            const size_t at = (cursor + n) % blocks.size();
            const CrcBlock &b = blocks[at];
            const uint8_t *start = work.image_.data() + b.offset;
            // The bounds test has to stay first, as it keeps the two CRC functions from reading
            // past the end of the image.
            if (size_t{b.offset} + b.length > work.image_.size() ||
                reference_behind(work.image_, b) != reference || crc_umts(start, b.length) != crc ||
                crc_arc(start, b.length) != reverse) {
                continue;
            }
            // No replay function is stored, because calling check_crc16 again writes its line as
            // well.
            work.steps_.push_back({start, b.length, reference, i, nullptr});
            ++work.crcCalls_;
            cursor = at + 1;
            found = true;
        }
        if (!found) {
            throw std::runtime_error("a CRC line of the decode matches no known block: ref 0x" +
                                     std::to_string(reference));
        }
    }
    return work;
}

// The part is a bit mask. CRC lines belong to kCrcCalls, since check_crc16 logs them itself;
// kOtherLines covers the rest, and the recorded order is kept.
void RequiredWork::run(Part part) const {
    for (const Step &s : steps_) {
        if (s.block != nullptr) {
            if ((part & kCrcCalls) != 0) {
                check_crc16(s.block, s.length, s.reference);
            }
        } else if ((part & kOtherLines) != 0) {
            s.replay(calls_[s.call]);
        }
    }
}

void RequiredWork::replay_all_lines() const {
    for (size_t i = 0; i < calls_.size(); ++i) {
        lineReplays_[i](calls_[i]);
    }
}

DeviceRoot::DeviceRoot() {
    // In memory where there is a tmpfs: on a disk file system, replacing a
    // file's contents by truncation makes close() start writing it back
    // (ext4's auto_da_alloc), and the benchmarks would time the disk.
    char pattern[] = "/dev/shm/zub_cal_bench.XXXXXX";
    char fallback[] = "/tmp/zub_cal_bench.XXXXXX";
    const bool inMemory = std::filesystem::is_directory("/dev/shm");
    // mkdtemp replaces the X's in place, so both patterns are writable arrays, and the returned
    // pointer refers to a local one until root_ copies it.
    char *made = mkdtemp(inMemory ? pattern : fallback);
    if (made == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root_ = made;
    std::filesystem::create_directories(root_ / "data/vendor/camera");
    // The variable holds for the whole process, so two roots alive at once would override each
    // other, and the first one destroyed would unset it for both.
    setenv("ZUB_CAL_SYSROOT", root_.c_str(), 1);
    unsetenv("ZUB_CAL_PROPERTIES");
}

DeviceRoot::~DeviceRoot() {
    unsetenv("ZUB_CAL_SYSROOT");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace zubcal::bench
