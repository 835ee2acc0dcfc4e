// Driving a freshly loaded S5K4H7 OTP plug-in: images in guarded buffers,
// log lines in a form that compares whole, and the CRC line a page gives.
#pragma once

#include <gtest/gtest.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/guarded_image.h>

#include <boost/crc.hpp>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "plugin_sandbox.h"

namespace otp_test {

using zubcal::Guard;
using zubcal::GuardedImage;
using zubcal::kOtpImageBytes;
using zubcal::kOtpValidFlag;
using zubcal::LogLine;
using zubcal::OtpImageBuilder;

// Each log line as "P function: message" with P the priority letter, so a
// whole call's lines compare as one vector and a failure shows the diff.
inline std::vector<std::string> summary(const std::vector<LogLine> &lines) {
    std::vector<std::string> out;
    for (const auto &l : lines) {
        out.push_back(std::string(1, zubcal::priority_letter(l.priority)) + " " + l.function +
                      ": " + l.message);
    }
    return out;
}

inline std::string line(char priority, const std::string &function, const std::string &message) {
    return std::string(1, priority) + " " + function + ": " + message;
}

// The info line check_crc16 logs for `length` bytes at `offset` against the
// reference stored right behind them.
inline std::string crc_line(const std::vector<uint8_t> &image, size_t offset, size_t length) {
    boost::crc_optimal<16, 0x8005, 0, 0, false, false> umts;
    boost::crc_optimal<16, 0x8005, 0, 0, true, true> arc;
    umts.process_bytes(image.data() + offset, length);
    arc.process_bytes(image.data() + offset, length);
    const unsigned reference = image[offset + length] * 256u + image[offset + length + 1];
    const int matches = reference == umts.checksum() || reference == arc.checksum();
    char text[128];
    std::snprintf(text, sizeof text,
                  "REF_CRC 0x%x CALC CRC 0x%x CALC Reverse CRC 0x%x matches? %d\n", reference,
                  umts.checksum(), arc.checksum(), matches);
    return line('I', "check_crc16", text);
}

// The CRC line of page k's search test, by absolute image offsets.
inline std::string info_search_line(const std::vector<uint8_t> &image, size_t page) {
    return crc_line(image, 238 * page, 31);
}
inline std::string lsc_search_line(const std::vector<uint8_t> &image, size_t page) {
    return crc_line(image, 714 + 1771 * page, 1769);
}
inline std::string wb_crc_line(const std::vector<uint8_t> &image, size_t page) {
    return crc_line(image, 238 * page + 56, 57);
}

inline std::string size_line(uint32_t size) {
    return line('E', "is_buf_size_valid",
                "Invalid buffer size " + std::to_string(size) + ". Expected 6027.");
}

// A record's bytes, for whole-record comparisons.
template <class Record>
std::vector<uint8_t> bytes_of(const Record &r) {
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    return {p, p + sizeof r};
}

template <class Record>
Record filled(uint8_t byte) {
    Record r;
    std::memset(&r, byte, sizeof r);
    return r;
}

// One fresh instance of the plug-in (no page chosen, every status word
// NOT_AVAILABLE) in its own sandbox, debug mode off.
class OtpPlugin {
  public:
    OtpPlugin()
        : plugin_(zubcal::Plugin::load(zubcal::PluginKind::S5k4h7Otp)), apis_(plugin_.apis()) {}

    zubcal::test::Sandbox &sandbox() { return sandbox_; }
    const EEPROMLibraryAPIs &apis() const { return apis_; }

    // Sets the debug property and calls the entry point again.
    void setDebug(const char *value) {
        sandbox_.setDebugProperty(value);
        plugin_.get_apis(&apis_);
    }

    std::vector<std::string> mnf(std::span<const uint8_t> image, MnfData *out,
                                 Guard guard = Guard::After) {
        return call(apis_.format_mnf_data, image, out, guard);
    }
    std::vector<std::string> wb(std::span<const uint8_t> image, WBData *out,
                                Guard guard = Guard::After) {
        return call(apis_.format_wbdata, image, out, guard);
    }
    std::vector<std::string> lsc(std::span<const uint8_t> image, LSCData *out,
                                 Guard guard = Guard::After) {
        return call(apis_.format_lsc, image, out, guard);
    }

    CalStatus status() const {
        zubcal::LogSilencer quiet;
        CalStatus s;
        apis_.get_cal_status(&s);
        return s;
    }

  private:
    template <class Record>
    static std::vector<std::string> call(void (*fn)(const uint8_t *, uint32_t, Record *),
                                         std::span<const uint8_t> image, Record *out, Guard guard) {
        GuardedImage guarded(image, guard);
        return summary(zubcal::capture_log([&] { fn(guarded.data(), guarded.size(), out); }));
    }

    zubcal::test::Sandbox sandbox_;  // before the entry point reads the property
    zubcal::Plugin plugin_;
    EEPROMLibraryAPIs apis_;
};

}  // namespace otp_test
