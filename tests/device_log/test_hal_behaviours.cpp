// The reconstruction against what the plug-ins' status words really held,
// over the behaviours of real HALs (reports skipped, one thread probing
// both modules, captures started late or cut short, the factory line alone,
// size refusals) in every form a capture is saved in. Whatever the cut, no
// decode is called all OK unless the plug-in's words were, and no verdict
// names a word the plug-in did not hold. The exact decodes per form are
// printed for the record.
#include <gtest/gtest.h>
#include <zub_cal_host/device_log/decode_render.h>

#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "hal_captures.h"

namespace {

using namespace zubcal;
using namespace zubcal::test;

std::vector<DeviceDecode> read_back(const std::string &text) {
    std::vector<DeviceDecode> decodes;
    DeviceLogReader reader("capture", [&](DeviceDecode &&d) { decodes.push_back(std::move(d)); });
    // In uneven pieces, as a pipe hands them over.
    for (size_t at = 0; at < text.size(); at += 4093) {
        reader.feed(std::string_view(text).substr(at, 4093));
    }
    reader.finish();
    return decodes;
}

// The time of a line as the form prints it, read back the way the reader
// reads it; nothing for a form without times.
std::optional<double> printed_seconds(const std::string &time) {
    double seconds = 0;
    if (time.empty() || !parse_log_time(time + " ", seconds)) return std::nullopt;
    return seconds;
}

// Whether `d` may be made of the lines of `t`: the same plug-in and thread,
// and, where the form prints times, its first line within `t`'s.
bool may_be(const DeviceDecode &d, const TrueDecode &t, const HalCapture &capture,
            const CaptureForm &form) {
    if (d.plugin != t.kind || d.pid != t.pid || (d.tid >= 0 && d.tid != t.tid)) return false;
    const auto first = printed_seconds(d.firstTime);
    if (!first) return true;
    auto at = [&](size_t line) {
        return printed_seconds(log_time_text(capture.lines[line].seconds, form.style)).value();
    };
    return *first >= at(t.firstLine) - 0.0005 && *first <= at(t.endLine - 1) + 0.0005;
}

// Every verdict the decode gives is a word the plug-in held in `t`.
bool words_agree(const DeviceDecode &d, const TrueDecode &t) {
    for (size_t i = 0; i < kStatusWordCount; ++i) {
        if (d.verdicts[i].status && *d.verdicts[i].status != t.words[i]) return false;
    }
    return true;
}

// Whether `d` says no more than one of the decodes that made its lines.
std::string overclaim(const DeviceDecode &d, const HalCapture &capture, const CaptureForm &form) {
    bool agrees = false, okAllowed = false;
    for (const TrueDecode &t : capture.truth) {
        if (!may_be(d, t, capture, form) || !words_agree(d, t)) continue;
        agrees = true;
        okAllowed = okAllowed || t.allOk();
    }
    if (!agrees) return "a word the plug-in did not hold";
    if (d.allOk() && !okAllowed) return "all OK where the plug-in's words were not";
    return {};
}

// `d` tells `t` exactly: the same outcome and every word the decode set.
bool exact(const DeviceDecode &d, const TrueDecode &t, const HalCapture &capture,
           const CaptureForm &form) {
    if (!may_be(d, t, capture, form) || !words_agree(d, t)) return false;
    if (d.outcome() != (t.allOk() ? DecodeOutcome::AllOk : DecodeOutcome::Failed)) return false;
    size_t unnamed = 0;
    for (const DecoderCall &call : d.calls) unnamed += !call.decoder && call.status == 3;
    for (size_t i = 0; i < kStatusWordCount; ++i) {
        if (t.words[i] == -1 || d.verdicts[i].status) continue;
        // A refusal whose line names no decoder stands for its word.
        if (t.words[i] != 3 || unnamed == 0) return false;
        --unnamed;
    }
    return true;
}

std::string story(const std::vector<DeviceDecode> &decodes) {
    std::string out;
    for (const DeviceDecode &d : decodes) out += decode_story(d);
    return out;
}

const std::vector<HalCapture> &behaviours() {
    static const std::vector<HalCapture> all = hal_behaviours();
    return all;
}

TEST(HalBehaviours, NoDecodeSaysMoreThanThePluginsWordsInAnyForm) {
    std::map<std::string, std::pair<size_t, size_t>> exactByForm;  // exact, decodes
    for (const HalCapture &capture : behaviours()) {
        SCOPED_TRACE(capture.name);
        for (const CaptureForm &form : capture_forms()) {
            SCOPED_TRACE(form.name);
            const auto decodes = read_back(render_capture(capture, form, 0, capture.lines.size()));
            for (const DeviceDecode &d : decodes) {
                EXPECT_EQ(overclaim(d, capture, form), "") << decode_story(d);
                // Each thing the log cannot tell is said once a decode.
                EXPECT_EQ(std::set<std::string>(d.doubts.begin(), d.doubts.end()).size(),
                          d.doubts.size())
                    << decode_story(d);
            }
            // Where logd dropped lines, the decodes that lost them are told
            // unfinished: no exact count there.
            if (capture.name.find("logd expired") != std::string::npos) continue;
            std::vector<bool> used(decodes.size(), false);
            auto &[hits, total] = exactByForm[form.name];
            for (const TrueDecode &t : capture.truth) {
                ++total;
                for (size_t i = 0; i < decodes.size(); ++i) {
                    if (!used[i] && exact(decodes[i], t, capture, form)) {
                        used[i] = true;
                        ++hits;
                        break;
                    }
                }
            }
            // With reports and thread ids, every decode is told exactly.
            if (capture.name.ends_with(", reports") && decodes.front().tid >= 0) {
                size_t told = 0;
                for (bool u : used) told += u;
                EXPECT_EQ(told, capture.truth.size()) << story(decodes);
            }
        }
    }
    std::string note = "exact decodes per form:";
    for (const auto &[form, count] : exactByForm) {
        note += " " + form + " " + std::to_string(count.first) + "/" +
                std::to_string(count.second) + ";";
    }
    std::cout << note << "\n";
    // Forms with thread ids tell at least 99 of 100 decodes exactly.
    for (const char *form : {"threadtime", "long", "bug report", "UTF-16LE", "color"}) {
        const auto &[hits, total] = exactByForm[form];
        EXPECT_GE(hits * 100, total * 99) << form << " " << hits << "/" << total;
    }
    RecordProperty("exact_decodes", note);
}

// At every line where a capture may begin or end: a ring buffer that wrapped,
// `adb logcat -c`, a HAL that died, a capture stopped. One case per
// behaviour, so that the sweeps run side by side.
class CutOrLateStart : public ::testing::TestWithParam<size_t> {};

TEST_P(CutOrLateStart, NeverMakesADecodeOk) {
    ASSERT_LT(GetParam(), behaviours().size());
    const HalCapture &capture = behaviours()[GetParam()];
    SCOPED_TRACE(capture.name);
    const std::vector<std::string> forms = {"threadtime", "brief", "long", "UTF-16LE",
                                            "bug report"};
    for (const CaptureForm &form : capture_forms()) {
        if (std::find(forms.begin(), forms.end(), form.name) == forms.end()) continue;
        SCOPED_TRACE(form.name);
        // Every line in the default form; in the others the first opens
        // of each behaviour, which hold every kind of line and order.
        const size_t lines = form.name == "threadtime" || capture.truth.size() <= 4
                                 ? capture.lines.size()
                                 : capture.truth[4].firstLine;
        size_t wrong = 0;
        std::string first;
        for (size_t cut = 1; cut <= lines; ++cut) {
            for (const bool late : {false, true}) {
                const auto decodes = read_back(late ? render_capture(capture, form, cut - 1, lines)
                                                    : render_capture(capture, form, 0, cut));
                for (const DeviceDecode &d : decodes) {
                    const std::string why = overclaim(d, capture, form);
                    if (why.empty()) continue;
                    if (wrong++ == 0) {
                        first = (late ? "starting at line " : "cut after line ") +
                                std::to_string(cut) + ": " + why + "\n" + decode_story(d);
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << first;
    }
}

INSTANTIATE_TEST_SUITE_P(HalBehaviours, CutOrLateStart,
                         ::testing::Range(size_t{0}, kHalBehaviourCount));

TEST(HalBehaviours, EveryBehaviourHasItsCutSweep) {
    EXPECT_EQ(behaviours().size(), kHalBehaviourCount);
}

}  // namespace
