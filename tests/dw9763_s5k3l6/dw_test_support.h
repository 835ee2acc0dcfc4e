// Driving the DW9763/S5K3L6 plug-in's slots on guarded images, and what its
// log lines and records are expected to hold.
#pragma once

#include <gtest/gtest.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/load/guarded_image.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plugin_sandbox.h"

namespace zubcal::test::dw {

inline constexpr const char *kMnf = "zub_dw9763_s5k3l6_format_mnf_data";
inline constexpr const char *kAfc = "zub_dw9763_s5k3l6_format_afc";
inline constexpr const char *kWb = "zub_dw9763_s5k3l6_format_wbdata";
inline constexpr const char *kLsc = "zub_dw9763_s5k3l6_format_lsc";
inline constexpr const char *kPdaf = "zub_dw9763_s5k3l6_format_pdaf";
inline constexpr const char *kDump = "zub_dw9763_s5k3l6_eeprom_dump_bin";
inline constexpr const char *kSerialFile = "serial_number_main.bin";
inline constexpr const char *kImageDumpFile = "zub_dw9763_s5k3l6_cali_dump.bin";

// A log line as a test expects it: priority, routine, message.
struct Line {
    int priority;
    std::string function;
    std::string message;
    bool operator==(const Line &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Line &line);

std::vector<Line> simplify(const std::vector<LogLine> &lines);
// Lines of one routine, simplified.
std::vector<Line> lines_from(const std::vector<LogLine> &lines, const std::string &function);

Line info(const std::string &function, const std::string &message);
Line warning(const std::string &function, const std::string &message);
Line error(const std::string &function, const std::string &message);
// The two lines of a refused image size.
std::vector<Line> size_lines(uint32_t size, const std::string &decoder);
// check_crc16's line for `block` of `image` (both catalogue CRCs computed here).
Line crc_line(std::span<const uint8_t> image, DwBlockId block);
// The three lines of one dump that opened its file.
std::vector<Line> dump_lines(const std::string &fileName);

// The builder's example image, whose values the expectations spell out
// again: every decoder accepts it, and every field holds a distinct value.
DwImageBuilder good_builder();
std::vector<uint8_t> good_image();

template <class T>
bool all_zero(const T &record) {
    const auto *b = reinterpret_cast<const uint8_t *>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

// Compares two records byte by byte, naming the first byte that differs.
::testing::AssertionResult same_bytes(const void *actual, const void *expected, size_t size);
template <class T>
::testing::AssertionResult same_record(const T &actual, const T &expected) {
    return same_bytes(&actual, &expected, sizeof(T));
}

// One of the five decoder slots, type-erased so that tables of cases can
// cover them all.
struct Slot {
    const char *function;
    size_t recordSize;
    int32_t CalStatus::*word;
    std::function<void(const EEPROMLibraryAPIs &, const uint8_t *, uint32_t, void *)> call;
};
const std::vector<Slot> &slots();
const Slot &slot_named(const std::string &function);

// What one slot call produced.
struct SlotRun {
    std::vector<uint8_t> record;  // poisoned with 0xA5 before the call
    std::vector<LogLine> lines;
    bool recordIsZero() const;
};

// A freshly loaded plug-in in a private sandbox, debug mode off.
class DwPlugin : public ::testing::Test {
  protected:
    Sandbox sandbox;
    Plugin plugin = Plugin::load(PluginKind::Dw9763S5k3l6);
    EEPROMLibraryAPIs apis = plugin.apis();

    CalStatus status() const;
    // Calls `slot` with `image` placed against a guard page.
    SlotRun run(const Slot &slot, std::span<const uint8_t> image, Guard guard = Guard::After);
    // Calls every slot on `image` without looking at the outcome.
    void runAll(std::span<const uint8_t> image);

    // Calls a typed slot with a poisoned record; returns the record and the lines.
    template <class Record>
    std::vector<LogLine> decode(void (*fn)(const uint8_t *, uint32_t, Record *),
                                std::span<const uint8_t> image, Record &record,
                                Guard guard = Guard::After) {
        GuardedImage guarded(image, guard);
        std::memset(&record, 0xA5, sizeof record);
        return capture_log([&] { fn(guarded.data(), guarded.size(), &record); });
    }
};

}  // namespace zubcal::test::dw
