/*
 * Runs decoder slots on images and builds the log lines that tests compare with the captured ones.
 * A slot call goes through a type-erased entry of one shared table, which hands an image and a raw
 * record buffer to the matching typed function. The captured lines are then reduced to priority,
 * function and message, the form in which the expected lines are built. CRC expectations are
 * computed here from the image, independently of the plug-in.
 */
#include "dw_test_support.h"

#include <boost/crc.hpp>
#include <cstdio>
#include <ostream>

namespace zubcal::test::dw {

std::ostream &operator<<(std::ostream &os, const Line &line) {
    return os << "{" << line.priority << ", " << line.function << ", \"" << line.message << "\"}";
}

std::vector<Line> simplify(const std::vector<LogLine> &lines) {
    std::vector<Line> out;
    for (const auto &l : lines) {
        // A wrong tag fails the test but does not stop the loop, so the line is still kept and the
        // later comparison shows it too.
        EXPECT_EQ(l.tag, "ZUB_CAL") << l.text;
        out.push_back({l.priority, l.function, l.message});
    }
    return out;
}

std::vector<Line> lines_from(const std::vector<LogLine> &lines, const std::string &function) {
    return simplify(lines_of(lines, function));
}

Line info(const std::string &function, const std::string &message) {
    return {4, function, message};
}
Line warning(const std::string &function, const std::string &message) {
    return {5, function, message};
}
Line error(const std::string &function, const std::string &message) {
    return {6, function, message};
}

std::vector<Line> size_lines(uint32_t size, const std::string &decoder) {
    return {error("is_buf_size_valid",
                  "Invalid buffer size " + std::to_string(size) + ". Expected 5351."),
            error(decoder, "OTP DATA LENGTH INVALID!!!")};
}

Line crc_line(std::span<const uint8_t> image, DwBlockId id) {
    const DwBlockInfo &block = dw_block_info(id);
    // Both CRCs use polynomial 0x8005 and start at 0. They differ in bit order: the second
    // reflects the input bytes and the remainder.
    boost::crc_optimal<16, 0x8005, 0, 0, false, false> umts;
    boost::crc_optimal<16, 0x8005, 0, 0, true, true> arc;
    umts.process_bytes(image.data() + block.first, block.length);
    arc.process_bytes(image.data() + block.first, block.length);
    // The reference is stored high byte first: bytes 0x12 0x34 give 0x1234. Matching either CRC is
    // enough for a verdict of 1.
    const unsigned reference = (image[block.reference] << 8) | image[block.reference + 1];
    const int verdict = reference == umts.checksum() || reference == arc.checksum();
    char text[128];
    std::snprintf(text, sizeof text,
                  "REF_CRC 0x%x CALC CRC 0x%x CALC Reverse CRC 0x%x matches? %d\n", reference,
                  unsigned{umts.checksum()}, unsigned{arc.checksum()}, verdict);
    return info("check_crc16", text);
}

std::vector<Line> dump_lines(const std::string &fileName) {
    return {info(kDump, " start writing file"),
            info(kDump, " Writing to /data/vendor/camera/" + fileName),
            info(kDump, " end writing file")};
}

DwImageBuilder good_builder() { return DwImageBuilder::example(); }

std::vector<uint8_t> good_image() { return good_builder().image(); }

::testing::AssertionResult same_bytes(const void *actual, const void *expected, size_t size) {
    const auto *a = static_cast<const uint8_t *>(actual);
    const auto *e = static_cast<const uint8_t *>(expected);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != e[i]) {
            return ::testing::AssertionFailure()
                   << "record byte " << i << " is " << int{a[i]} << ", expected " << int{e[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

namespace {

// Record is deduced from the member's type, so recordSize and the cast inside the call agree. The
// buffer passed as record must hold at least that many bytes. Capturing the member pointer, not a
// function address, lets one table serve whichever apis the caller passes.
template <class Record>
Slot make_slot(const char *function, int32_t CalStatus::*word,
               void (*EEPROMLibraryAPIs::*member)(const uint8_t *, uint32_t, Record *)) {
    return {function, sizeof(Record), word,
            [member](const EEPROMLibraryAPIs &apis, const uint8_t *image, uint32_t size,
                     void *record) { (apis.*member)(image, size, static_cast<Record *>(record)); }};
}

}  // namespace

const std::vector<Slot> &slots() {
    static const std::vector<Slot> all = {
        make_slot(kMnf, &CalStatus::mnfStatus, &EEPROMLibraryAPIs::format_mnf_data),
        make_slot(kAfc, &CalStatus::afStatus, &EEPROMLibraryAPIs::format_afc),
        make_slot(kWb, &CalStatus::wbStatus, &EEPROMLibraryAPIs::format_wbdata),
        make_slot(kLsc, &CalStatus::lsStatus, &EEPROMLibraryAPIs::format_lsc),
        make_slot(kPdaf, &CalStatus::pdafStatus, &EEPROMLibraryAPIs::format_pdaf),
    };
    return all;
}

const Slot &slot_named(const std::string &function) {
    for (const auto &s : slots()) {
        if (function == s.function) return s;
    }
    // An unknown name throws, so a misspelt slot cannot silently pick another one.
    throw std::invalid_argument(function);
}

bool SlotRun::recordIsZero() const {
    for (uint8_t b : record) {
        if (b != 0) return false;
    }
    return true;
}

CalStatus DwPlugin::status() const {
    CalStatus s;
    LogSilencer quiet;
    apis.get_cal_status(&s);
    return s;
}

SlotRun DwPlugin::run(const Slot &slot, std::span<const uint8_t> image, Guard guard) {
    GuardedImage guarded(image, guard);
    SlotRun r;
    // The 0xA5 fill tells a record the decoder cleared from one it never touched; a zeroed buffer
    // would make recordIsZero() true in both cases.
    r.record.assign(slot.recordSize, 0xA5);
    r.lines =
        capture_log([&] { slot.call(apis, guarded.data(), guarded.size(), r.record.data()); });
    return r;
}

void DwPlugin::runAll(std::span<const uint8_t> image) {
    LogSilencer quiet;
    for (const auto &s : slots()) {
        // Each slot gets its own zeroed buffer of its exact record size, dropped after the call.
        // The image is passed directly, without a guard page.
        std::vector<uint8_t> record(s.recordSize);
        s.call(apis, image.data(), static_cast<uint32_t>(image.size()), record.data());
    }
}

}  // namespace zubcal::test::dw
