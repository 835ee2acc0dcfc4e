// Captures of what the real plug-ins log when a HAL drives them, and what
// their status words really held: each camera open is a fresh load of the
// plug-in, its slots called in a HAL's order with the image it read, the
// status report asked for or skipped. The lines are rendered in every form a
// user saves a capture in; the truth stays beside them for comparison.
#pragma once

#include <zub_cal/cal_status.h>
#include <zub_cal_host/core/plugin_kinds.h>
#include <zub_cal_host/device_log/device_decode.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "log_render.h"

namespace zubcal::test {

// One camera open: one load, the slots in `order`, the report or not.
struct CameraOpen {
    PluginKind kind;
    std::vector<uint8_t> image;
    std::vector<Decoder> order;
    bool report = true;
    int tid = 1401;
};

// What the plug-in did in one open.
struct TrueDecode {
    PluginKind kind;
    int pid = 0, tid = 0;
    std::array<int32_t, kStatusWordCount> words{};  // the status record at the end
    size_t firstLine = 0, endLine = 0;              // its lines in the capture
    bool allOk() const;
};

struct CapturedLine {
    DeviceLogRecord record;
    double seconds = 0;  // since the epoch
};

struct HalCapture {
    std::string name;
    std::vector<CapturedLine> lines;  // ours and other tags', in time order
    std::vector<TrueDecode> truth;
};

// Runs the opens one after another, `gap` seconds apart (the same process).
HalCapture drive_hal(const std::string &name, const std::vector<CameraOpen> &opens,
                     double gap = 30);

// A form a capture is saved in.
struct CaptureForm {
    std::string name;
    LogStyle style;
    bool utf16 = false;      // UTF-16LE with a byte-order mark
    bool bugReport = false;  // inside a bug report's sections
};
const std::vector<CaptureForm> &capture_forms();

// The lines [from, to) of the capture as the form prints them.
std::string render_capture(const HalCapture &capture, const CaptureForm &form, size_t from,
                           size_t to);

// The behaviours of a HAL that the table covers, each a capture; the count
// is known before they are made, so that each has a test case of its own.
std::vector<HalCapture> hal_behaviours();
inline constexpr size_t kHalBehaviourCount = 10;

}  // namespace zubcal::test
