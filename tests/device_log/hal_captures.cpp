/*
 * Runs the calibration plug-ins the way a camera HAL would and turns what they log into whole
 * device logs with known answers. drive_hal loads a plug-in for each camera opened, calls its
 * decoders in the given order and stores, beside the log lines, the status words and the range of
 * lines they belong to. collapse_identical and expire_lines rewrite such a capture as logd would
 * and move the ranges along with the lines. render_capture then writes all or part of a capture as
 * text in one of the capture_forms, and hal_behaviours assembles the set of captures.
 */
#include "hal_captures.h"

#include <iconv.h>
#include <zub_cal/cal_records.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/guarded_image.h>
#include <zub_cal_host/load/log_capture.h>
#include <zub_cal_host/load/plugin.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "plugin_sandbox.h"

namespace zubcal::test {
namespace {

// One process for all cameras, so the lines of two modules can be told apart by their thread at
// most, and not even by that when one thread probes both.
constexpr int kHalPid = 1021;

// The device's own paths: the private root the plug-in ran in is not part
// of what a device logs.
std::string device_message(std::string text, const std::string &root) {
    // Every occurrence is cut, so a path under the private root is left as the device would show
    // it. The root must not be empty: an empty string is found again after each erase and the loop
    // would not end.
    for (size_t at = text.find(root); at != std::string::npos; at = text.find(root)) {
        text.erase(at, root.size());
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The caller names the record type and the slot's type is deduced. An empty slot is skipped and
// logs nothing. The decoded record is dropped, since only the log lines and, later, the status
// words are of interest.
template <class Record, class Slot>
void call(Slot slot, const GuardedImage &image) {
    Record record{};
    if (slot != nullptr) slot(image.data(), image.size(), &record);
}

// Returns just the lines logged during this one call. The outcome of the decode is not returned
// here; drive_hal asks the plug-in for it after the last decoder.
std::vector<LogLine> call_slot(const EEPROMLibraryAPIs &apis, Decoder decoder,
                               const GuardedImage &image) {
    return capture_log([&] {
        switch (decoder) {
            case Decoder::Mnf:
                call<MnfData>(apis.format_mnf_data, image);
                break;
            case Decoder::Wb:
                call<WBData>(apis.format_wbdata, image);
                break;
            case Decoder::Af:
                call<AFData>(apis.format_afc, image);
                break;
            case Decoder::Lsc:
                call<LSCData>(apis.format_lsc, image);
                break;
            case Decoder::Pdaf:
                call<PDAFData>(apis.format_pdaf, image);
                break;
        }
    });
}

// The image is not sealed after the edit, so a flipped reference stays broken. An edit that should
// fail on a limit and not on a CRC calls seal() itself.
std::vector<uint8_t> dw(const std::function<void(DwImageBuilder &)> &edit) {
    DwImageBuilder b = DwImageBuilder::example();
    edit(b);
    return b.image();
}

std::vector<uint8_t> otp(const std::function<void(OtpImageBuilder &)> &edit) {
    OtpImageBuilder b = OtpImageBuilder::example();
    edit(b);
    return b.image();
}

std::string to_utf16le_with_bom(const std::string &text) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no UTF-16LE in iconv");
    std::string in = text;
    // Twice the UTF-8 length is always enough: one byte becomes at most one two-byte unit, and a
    // four-byte character becomes four bytes. The two bytes added are for the byte-order mark.
    std::string out(text.size() * 2 + 2, '\0');
    // The mark is written by hand because iconv adds none when the byte order is part of the
    // encoding's name.
    out[0] = '\xff';
    out[1] = '\xfe';
    char *from = in.data();
    size_t fromLeft = in.size();
    char *to = out.data() + 2;
    size_t toLeft = out.size() - 2;
    iconv(cd, &from, &fromLeft, &to, &toLeft);
    iconv_close(cd);
    // iconv leaves the unused room in toLeft, and that tail is cut off. Plain ASCII uses all of
    // it, while a three-byte character takes only two of its six bytes.
    out.resize(out.size() - toLeft);
    return out;
}

const std::vector<Decoder> kDwOrder = {Decoder::Mnf, Decoder::Wb, Decoder::Af, Decoder::Lsc,
                                       Decoder::Pdaf};
// A HAL that reads the lens shading first.
const std::vector<Decoder> kDwLscFirst = {Decoder::Lsc, Decoder::Mnf, Decoder::Af, Decoder::Wb,
                                          Decoder::Pdaf};
// No auto focus or PDAF here: the OTP module reports both as not available.
const std::vector<Decoder> kOtpOrder = {Decoder::Mnf, Decoder::Wb, Decoder::Lsc};
const std::vector<Decoder> kOtpLscFirst = {Decoder::Lsc, Decoder::Wb, Decoder::Mnf};

struct Images {
    std::vector<std::vector<uint8_t>> dw, otp;
};

// Good modules and the failure of every block, in each plug-in.
const Images &images() {
    // Built on the first call and kept, so the reference stays valid for later callers.
    static const Images all = [] {
        Images i;
        i.dw = {
            dw([](auto &) {}),
            dw([](auto &b) {
                const DwBlockInfo &lsc = dw_block_info(DwBlockId::Lsc);
                b.bytes()[lsc.reference] ^= 0x5a;
            }),
            dw([](auto &b) {
                // Unit R/G 0x3000 is 0.75, well above the golden value of 0.5. The seal keeps the
                // CRC valid, so the limit is what fails.
                b.setWbUnit({0x3000, 0x2666, 0x4010}).seal();
            }),
            dw([](auto &b) { b.setAfInfinity(403).setAfMacro(102).seal(); }),
            dw([](auto &b) { b.setGainMapSize(40, 40).seal(); }),
            dw([](auto &b) { b.bytes()[dw_block_info(DwBlockId::Mnf).reference] ^= 0x11; }),
            dw([](auto &b) { b.bytes()[dw_block_info(DwBlockId::PdafDcc).reference] ^= 0x11; }),
        };
        i.otp = {
            otp([](auto &) {}),
            otp([](auto &b) { std::fill_n(b.bytes().begin(), 3 * 238, 0xff); }),
            otp([](auto &b) {
                // The copy is taken before page 0 loses its flag, so page 1 receives a valid one.
                // The search then passes page 0 and the module decodes normally from page 1.
                const std::vector<uint8_t> page0(b.bytes().begin(), b.bytes().begin() + 238);
                std::copy(page0.begin(), page0.end(), b.bytes().begin() + 238);
                b.setInfoFlag(0, 0x00).seal();
            }),
            otp([](auto &b) { b.bytes()[113] ^= 0x01; }),
            otp([](auto &b) {
                // With all three flags cleared no lens-shading page can be chosen, although the
                // CRCs are sealed.
                b.setLscFlag(0, 0x00).setLscFlag(1, 0x00).setLscFlag(2, 0x00).seal();
            }),
            otp([](auto &b) {
                b.setWbUnit(0, {0x0100, 0x2666, 0x4010}).seal();
            }),
        };
        return i;
    }();
    return all;
}

}  // namespace

bool TrueDecode::allOk() const {
    // Only a word above 0 counts as a failure; 0 and negative words pass.
    return std::all_of(words.begin(), words.end(), [](int32_t w) { return w <= 0; });
}

HalCapture drive_hal(const std::string &name, const std::vector<CameraOpen> &opens, double gap) {
    Sandbox sandbox;
    const std::string root = sandbox.root().string();
    HalCapture capture;
    capture.name = name;
    double t = 1797554000.25;
    // Every line goes through here, which keeps the times strictly increasing: each line is
    // stamped and the clock then moves on by 0.7 ms.
    auto put = [&](DeviceLogRecord record) {
        capture.lines.push_back({std::move(record), t});
        t += 0.0007;
    };
    // The capture runs from boot to well after the last open, as most do.
    put({"", 0, 1, 1, 4, "init", "starting service 'vendor.camera-provider'"});
    t += gap;
    for (const CameraOpen &open : opens) {
        put({"", 0, kHalPid, open.tid, 4, "CameraProvider",
             std::string("loading ZUB_CAL : ") + std::string(plugin_info(open.kind).fileName)});
        // The plug-in is loaded anew in each turn and let go at its end. The OTP plug-in keeps its
        // page choice for as long as it is loaded, so one load shared by several opens would
        // answer for an earlier image.
        const Plugin plugin = Plugin::load(open.kind);
        const EEPROMLibraryAPIs apis = plugin.apis();
        const GuardedImage image(open.image);
        TrueDecode truth;
        truth.kind = open.kind;
        truth.pid = kHalPid;
        truth.tid = open.tid;
        // Taken after the "loading" line, so the range starts with the first line of the decoders
        // themselves.
        truth.firstLine = capture.lines.size();
        size_t count = 0;
        auto log = [&](const std::vector<LogLine> &lines) {
            for (const LogLine &line : lines) {
                put({"", 0, kHalPid, open.tid, line.priority, line.tag,
                     device_message(line.text, root)});
                // After every fortieth line of this open a line of another process is put in, so a
                // decode's range may hold lines that are not the plug-in's.
                if (++count % 40 == 0) put({"", 0, 2210, 2237, 3, "SurfaceFlinger", "vsync"});
            }
        };
        for (Decoder decoder : open.order) log(call_slot(apis, decoder, image));
        CalStatus status{};
        // The status is fetched even when the HAL does not report it, because it is the source of
        // the truth. Its log lines are captured in either case and enter the capture only if
        // open.report is set.
        const std::vector<LogLine> report = capture_log([&] { apis.get_cal_status(&status); });
        if (open.report) log(report);
        for (size_t i = 0; i < kStatusWordCount; ++i) {
            truth.words[i] = status.*(kStatusWords[i].field);
        }
        // One past the last line of the decode, which makes the range half-open; the line put next
        // is outside it.
        truth.endLine = capture.lines.size();
        // The HAL thread goes on with the camera it opened.
        put({"", 0, kHalPid, open.tid, 4, "CameraProvider", "camera device opened"});
        capture.truth.push_back(truth);
        t += gap;
    }
    put({"", 0, 2210, 2237, 4, "SurfaceFlinger", "display off"});
    return capture;
}

const std::vector<CaptureForm> &capture_forms() {
    // After the name and style come two flags, first UTF-16 and then bug report, which is why the
    // bug-report row spells out a false before its true.
    static const std::vector<CaptureForm> all = {
        {"threadtime", {LogFormat::Threadtime}},
        {"threadtime year uid", {LogFormat::Threadtime, true, false, false, 1047}},
        {"threadtime epoch usec", {LogFormat::Threadtime, false, true, true}},
        {"bug report", {LogFormat::Threadtime, false, false, false, 1047}, false, true},
        {"long", {LogFormat::Long}},
        {"long uid epoch", {LogFormat::Long, false, false, true, 1047}},
        {"brief", {LogFormat::Brief}},
        {"time usec", {LogFormat::Time, false, true}},
        {"liblog", {LogFormat::HostLiblog}},
        {"UTF-16LE", {LogFormat::Threadtime}, true},
        {"color", {LogFormat::Threadtime, false, false, false, -1, true}},
    };
    return all;
}

// Writes lines from up to, but not including, to. A to past the end is cut to the number of lines,
// and a to inside the capture stands for a log that broke off there.
std::string render_capture(const HalCapture &capture, const CaptureForm &form, size_t from,
                           size_t to) {
    std::string out;
    if (form.bugReport) {
        out +=
            "== dumpstate: 2026-12-18 09:12:44\n"
            "------ SYSTEM PROPERTIES (getprop) ------\n"
            "[ro.serialno]: [R58N10A1]\n\n"
            "------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d *:v) ------\n"
            "--------- beginning of main\n";
    }
    for (size_t i = from; i < std::min(to, capture.lines.size()); ++i) {
        out += render_log_record(capture.lines[i].record, capture.lines[i].seconds, form.style);
    }
    to = std::min(to, capture.lines.size());
    // An empty range gets no closing line: the time is taken from the last line written, and there
    // would be none.
    if (!form.bugReport && to > from && to < capture.lines.size()) {
        // The HAL died there and the log went on: other tags' lines say
        // nothing of whether its last call returned.
        const DeviceLogRecord later{"", 0, 2210, 2237, 4, "SurfaceFlinger", "vsync"};
        out += render_log_record(later, capture.lines[to - 1].seconds + 12, form.style);
    }
    if (form.bugReport && to > from) {
        // The buffer ends where dumpstate stopped its logcat (cut short, it
        // says so); the next section, another buffer, goes on later: its
        // times say nothing of the decodes open in this one.
        if (to < capture.lines.size()) {
            out +=
                "*** command 'logcat -v threadtime -v printable -v uid -d *:v' timed out after "
                "10.001s (killing pid 5123)\n";
        }
        out +=
            "------ 0.412s was the duration of 'SYSTEM LOG' ------\n"
            "------ EVENT LOG (logcat -b events -v threadtime -d *:v) ------\n"
            "--------- beginning of events\n";
        const DeviceLogRecord event{
            "", 0, 1000, 1300, 4, "am_proc_start", "[0,4312,10123,com.acme.camera,activity]"};
        out += render_log_record(event, capture.lines[to - 1].seconds + 60, form.style);
    }
    // The conversion comes last and covers the whole text, so the byte-order mark appears once, at
    // the very start.
    return form.utf16 ? to_utf16le_with_bom(out) : out;
}

// logd's collapse of identical lines: a run of one thread's identical
// messages keeps its first line; at the next other line "chatty" says how
// many it left out, then the run's last line follows.
HalCapture collapse_identical(const HalCapture &in, const std::string &name) {
    HalCapture out;
    out.name = name;
    // Maps each old line index to its new one. The additional entry is for the end of the capture,
    // as an endLine may equal the number of lines.
    std::vector<size_t> at(in.lines.size() + 1);
    for (size_t i = 0; i < in.lines.size();) {
        size_t end = i + 1;
        // Thread and message decide whether lines are identical; the time is ignored, since it
        // differs on every line.
        while (end < in.lines.size() && in.lines[end].record.tid == in.lines[i].record.tid &&
               in.lines[end].record.message == in.lines[i].record.message) {
            ++end;
        }
        // The whole run maps to its first line in the output, so a range that starts in the run
        // still includes what is left of it.
        for (size_t k = i; k < end; ++k) at[k] = out.lines.size();
        out.lines.push_back(in.lines[i]);
        if (end - i >= 2) {
            // Two identical lines are both kept without a notice. Five become the first,
            // "identical 3 lines" and the last.
            if (end - i > 2) {
                CapturedLine chatty = in.lines[end - 1];
                chatty.record.tag = "chatty";
                chatty.record.priority = 4;
                chatty.record.message = "uid=1047(cameraserver) provider@2.4-se identical " +
                                        std::to_string(end - i - 2) + " lines";
                out.lines.push_back(chatty);
            }
            out.lines.push_back(in.lines[end - 1]);
        }
        i = end;
    }
    at[in.lines.size()] = out.lines.size();
    out.truth = in.truth;
    for (TrueDecode &t : out.truth) {
        t.firstLine = at[t.firstLine];
        t.endLine = at[t.endLine];
    }
    return out;
}

// logd making room in its buffer: in each decode that failed, the lines of
// ours up to its first error line are dropped and "chatty ... expire N
// lines" stands in their place.
HalCapture expire_lines(const HalCapture &in, const std::string &name) {
    HalCapture out;
    out.name = name;
    std::vector<bool> dropped(in.lines.size(), false);
    for (const TrueDecode &t : in.truth) {
        for (size_t i = t.firstLine; i < t.endLine; ++i) {
            // Looks for the decode's first error line under the plug-ins' own tag. A decode
            // without one keeps all its lines.
            if (in.lines[i].record.tag != kCalLogTag || in.lines[i].record.priority != 6) continue;
            // Walks back from the error line, which is dropped too, and stops after three lines of
            // ours or at the start of the decode. The index is compared before it is decremented,
            // so the unsigned k is not used after passing firstLine. Lines of other tags are
            // stepped over and kept.
            for (size_t k = i + 1, ours = 0; k-- > t.firstLine && ours < 3;) {
                if (in.lines[k].record.tag == kCalLogTag) {
                    dropped[k] = true;
                    ++ours;
                }
            }
            break;
        }
    }
    std::vector<size_t> at(in.lines.size() + 1);
    for (size_t i = 0; i < in.lines.size(); ++i) {
        at[i] = out.lines.size();
        if (!dropped[i]) {
            // Only the last line of an unbroken dropped stretch is replaced, so each stretch
            // leaves one notice, carrying the time and thread of that last line.
            out.lines.push_back(in.lines[i]);
        } else if (i + 1 == in.lines.size() || !dropped[i + 1]) {
            CapturedLine chatty = in.lines[i];
            chatty.record.tag = "chatty";
            chatty.record.priority = 4;
            chatty.record.message = "uid=1047(cameraserver) provider@2.4-se expire 3 lines";
            out.lines.push_back(chatty);
        }
    }
    at[in.lines.size()] = out.lines.size();
    out.truth = in.truth;
    for (TrueDecode &t : out.truth) {
        t.firstLine = at[t.firstLine];
        // Keeps at least one line in the range, even if the mapping brought its two ends together.
        t.endLine = std::max(at[t.endLine], t.firstLine + 1);
    }
    return out;
}

std::vector<HalCapture> hal_behaviours() {
    const Images &im = images();
    std::vector<HalCapture> out;
    auto opens = [&](bool report, bool oneThread, bool lscFirst) {
        std::vector<CameraOpen> list;
        // The longer list sets the number of rounds and the shorter one starts over: with seven
        // EEPROM and six OTP images, the last round uses the first OTP image again.
        const size_t n = std::max(im.dw.size(), im.otp.size());
        for (size_t i = 0; i < n; ++i) {
            list.push_back({PluginKind::Dw9763S5k3l6, im.dw[i % im.dw.size()],
                            lscFirst ? kDwLscFirst : kDwOrder, report, 1401});
            list.push_back({PluginKind::S5k4h7Otp, im.otp[i % im.otp.size()],
                            lscFirst ? kOtpLscFirst : kOtpOrder, report, oneThread ? 1401 : 1402});
        }
        return list;
    };
    out.push_back(drive_hal("a thread per camera, reports", opens(true, false, false)));
    out.push_back(drive_hal("a thread per camera, reports skipped", opens(false, false, false)));
    out.push_back(drive_hal("one thread probes both modules, reports", opens(true, true, false)));
    out.push_back(
        drive_hal("one thread probes both modules, reports skipped", opens(false, true, false)));
    out.push_back(drive_hal("lens shading first, reports skipped", opens(false, true, true)));
    // The HAL's read length set for the chip, not the image.
    out.push_back(drive_hal(
        "size refusals",
        {{PluginKind::S5k4h7Otp, std::vector<uint8_t>(8192, 0xff), kOtpOrder, false, 1402},
         {PluginKind::S5k4h7Otp, std::vector<uint8_t>(8192, 0xff), kOtpOrder, true, 1402},
         {PluginKind::Dw9763S5k3l6, std::vector<uint8_t>(8192, 0xff), kDwOrder, false, 1401}}));
    // This and the next two captures are derived from earlier ones by position: the last one,
    // out[2] and out[1]. A capture inserted further up would shift those positions.
    out.push_back(collapse_identical(out.back(), "size refusals, identical lines collapsed"));
    out.push_back(collapse_identical(out[2],
                                     "one thread probes both modules, reports, identical "
                                     "lines collapsed"));
    out.push_back(expire_lines(out[1],
                               "a thread per camera, reports skipped, logd expired "
                               "lines of the failures"));
    // A bug report taken long after boot: of the decode, only its report.
    HalCapture late = drive_hal("factory line alone",
                                {{PluginKind::Dw9763S5k3l6, im.dw[1], kDwOrder, true, 1401}});
    // The last three lines are the plug-in's report, "camera device opened" and "display off".
    // This holds only while the report is a single line.
    late.lines.erase(late.lines.begin(), late.lines.end() - 3);
    late.lines.resize(1);
    // The range is set by hand to the one line left, because the old indices refer to lines that
    // were erased. The status words remain those of the full decode.
    late.truth[0].firstLine = 0;
    late.truth[0].endLine = 1;
    out.push_back(std::move(late));
    return out;
}

}  // namespace zubcal::test
