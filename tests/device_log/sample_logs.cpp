/*
 * Builds the text of four sample bug reports by decoding image files and printing the resulting
 * log lines as logcat would. make_sample_logs holds the table of devices and passes each to
 * bug_report, which runs the device's decodes in order and mixes their lines with those of other
 * tags. One running clock, t, moves forward through the whole report, so the lines stay in time
 * order.
 */
#include "sample_logs.h"

#include <zub_cal_host/load/decode.h>

#include <fstream>
#include <iterator>

#include "log_render.h"

namespace zubcal::test {
namespace {

struct Run {
    const char *image;
    PluginKind kind;
    bool debug;
    int tid;
};

struct Device {
    const char *name;
    const char *serial;
    std::vector<Run> runs;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The device's own paths: the private root the decode ran in is not part
// of what a device logs.
std::string device_message(std::string text) {
    // Cuts what stands between the last space before the path and the path itself: "open
    // /tmp/r/data/vendor/camera/a" has at = 11 and space = 4, so 6 characters go and "open
    // /data/vendor/camera/a" remains. Text without such a path is left alone.
    const size_t at = text.find("/data/vendor/camera/");
    const size_t space = text.rfind(' ', at);
    if (at != std::string::npos && space != std::string::npos)
        text.erase(space + 1, at - space - 1);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // render_log_record ends the record itself, so a newline kept here would print as an extra
    // blank line.
    return text;
}

std::string bug_report(const Device &device, const std::filesystem::path &sampleDir) {
    std::string out =
        "========================================================\n"
        "== dumpstate: 2026-12-18 09:12:44\n"
        "========================================================\n\n"
        "Build: sample-userdebug 13 TQ3A.230901.001\n\n"
        "------ SYSTEM PROPERTIES (getprop) ------\n"
        "[ro.product.model]: [Sample Phone]\n"
        "[ro.serialno]: [" +
        std::string(device.serial) +
        "]\n\n"
        "------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d *:v) ------\n"
        "--------- beginning of main\n";
    LogStyle style;
    style.uid = 1047;
    // This is 08:53:20.250 UTC on 2026-12-18, earlier than the dumpstate time in the header.
    double t = 1797584000.25;
    DeviceLogRecord noise{"", 0, 1021, 1021, 4, "CameraProvider", "Enumerating cameras"};
    out += render_log_record(noise, t, style);
    for (const Run &run : device.runs) {
        DecodeOptions options;
        options.kind = run.kind;
        options.debug = run.debug;
        const DecodeResult result = decode_image(read_file(sampleDir / run.image), options);
        noise.message = std::string("Loading calibration library ") +
                        std::string(plugin_info(run.kind).fileName);
        out += render_log_record(noise, t += 0.004, style);
        size_t count = 0;
        for (const LogLine &line : result.log) {
            const DeviceLogRecord record{
                "", 0, 1021, run.tid, line.priority, line.tag, device_message(line.text)};
            // The step is shorter than the printed millisecond, so neighbours can show the same
            // time: .2547 and .2554 both print as .255.
            out += render_log_record(record, t += 0.0007, style);
            // The count starts again with each run, so a run of 39 lines or fewer gets no foreign
            // line in between.
            if (++count % 40 == 0) {
                const DeviceLogRecord other{"", 0, 2210, 2237, 3, "SurfaceFlinger", "vsync"};
                out += render_log_record(other, t, style);
            }
        }
        t += 2.5;
    }
    out +=
        "\n------ EVENT LOG (logcat -b events -v threadtime -v printable -v uid -d *:v) ------\n"
        "--------- beginning of events\n";
    return out;
}

}  // namespace

std::vector<SampleLog> make_sample_logs(const std::filesystem::path &sampleDir) {
    // phone_b and phone_c share one image under different serials; phone_d has the one run with
    // debug on.
    const std::vector<Device> devices = {
        {"phone_a.txt",
         "R58N10A1",
         {{"dw_good.bin", PluginKind::Dw9763S5k3l6, false, 1401},
          {"otp_good.bin", PluginKind::S5k4h7Otp, false, 1402}}},
        {"phone_b.txt",
         "R58N10B2",
         {{"dw_lsc_crc_broken.bin", PluginKind::Dw9763S5k3l6, false, 1401},
          {"otp_no_valid_page.bin", PluginKind::S5k4h7Otp, false, 1402}}},
        {"phone_c.txt",
         "R58N10C3",
         {{"dw_lsc_crc_broken.bin", PluginKind::Dw9763S5k3l6, false, 1401}}},
        {"phone_d.txt",
         "R58N10D4",
         {{"dw_wb_off_limits.bin", PluginKind::Dw9763S5k3l6, true, 1401}}},
    };
    std::vector<SampleLog> logs;
    for (const Device &device : devices)
        logs.push_back({device.name, bug_report(device, sampleDir)});
    return logs;
}

}  // namespace zubcal::test
