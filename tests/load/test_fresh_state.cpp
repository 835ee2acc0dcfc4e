// A plug-in brought back to its just-loaded state by writing its data back
// (what zubcal batch does for every image) against one unloaded and loaded
// again: over a corpus that takes every refusal path and every OTP page
// case, with the debug property switched on and off from one decode to the
// next, both must give the same records, status words, log lines and dump
// files, image by image.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/fresh_plugin.h>
#include <zub_cal_host/load/guarded_image.h>
#include <zub_cal_host/text/decode_json.h>

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "plugin_sandbox.h"
#include "reliability_support.h"

namespace {

namespace fs = std::filesystem;
using zubcal::DwBlockId;
using zubcal::DwImageBuilder;
using zubcal::Json;
using zubcal::OtpImageBuilder;
using zubcal::OtpPageKind;
using zubcal::PluginKind;
using zubcal::PluginRenewal;
using zubcal::test::Sandbox;

struct CorpusImage {
    std::string name;
    std::vector<uint8_t> bytes;
};
using Corpus = std::vector<CorpusImage>;

// Flips one byte of a sealed image, so the CRC over it fails.
std::vector<uint8_t> flipped(std::vector<uint8_t> image, uint32_t offset) {
    image.at(offset) ^= 0xFF;
    return image;
}

Corpus dw_corpus() {
    const auto good = [] {
        DwImageBuilder b(zubcal::test::good_image(PluginKind::Dw9763S5k3l6));
        return b;
    };
    Corpus c;
    const auto add = [&](const std::string &name, const std::function<void(DwImageBuilder &)> &f) {
        DwImageBuilder b = good();
        f(b);
        c.push_back({name, b.seal().image()});
    };
    add("good", [](DwImageBuilder &) {});
    for (const auto &block : zubcal::kDwBlocks) {
        c.push_back({std::string(block.name) + "_crc", flipped(good().image(), block.first)});
    }
    add("af_reversed", [](DwImageBuilder &b) { b.setAfInfinity(500).setAfMacro(100); });
    add("wb_off_limits", [](DwImageBuilder &b) { b.setWbUnit({0x1CCC, 0x2666, 0x4010}); });
    add("wb_golden_zero", [](DwImageBuilder &b) { b.setWbGolden({0x2000, 0x2800, 0}); });
    add("pdaf_wide", [](DwImageBuilder &b) { b.setGainMapSize(26, 1); });
    add("pdaf_past_image", [](DwImageBuilder &b) { b.setGainMapSize(25, 19); });
    add("dcc_past_image", [](DwImageBuilder &b) { b.setDccMapSize(10, 10); });
    add("unknown_ids",
        [](DwImageBuilder &b) { b.setActuatorId(0x77).setLensId(0x77).setIntegrator("ZZ"); });
    c.push_back({"zero", std::vector<uint8_t>(zubcal::kDwImageBytes, 0)});
    c.push_back({"short", std::vector<uint8_t>(zubcal::kDwImageBytes - 1, 0x5A)});
    c.push_back({"long", std::vector<uint8_t>(zubcal::kDwImageBytes + 1, 0x5A)});
    c.push_back({"good_again", good().seal().image()});
    return c;
}

// Information page and lens-shading page 0 valid, copies of both on pages
// 1 and 2 (sealed), so each case below leaves exactly the pages it names.
OtpImageBuilder otp_three_pages() {
    OtpImageBuilder b = OtpImageBuilder::example();
    auto bytes = b.bytes();
    for (auto kind : {OtpPageKind::Info, OtpPageKind::Lsc}) {
        const auto &t = zubcal::otp_page_table(kind);
        for (size_t page = 1; page < zubcal::kOtpPageCount; ++page) {
            std::copy_n(bytes.begin() + t.offset(0), t.stride, bytes.begin() + t.offset(page));
        }
    }
    b.setSerialNumber(1, std::array<uint8_t, 8>{1, 1, 1, 1, 1, 1, 1, 1});
    b.setSerialNumber(2, std::array<uint8_t, 8>{2, 2, 2, 2, 2, 2, 2, 2});
    return b.seal();
}

Corpus otp_corpus() {
    Corpus c;
    const auto add = [&](const std::string &name, const std::function<void(OtpImageBuilder &)> &f) {
        OtpImageBuilder b = otp_three_pages();
        f(b);
        c.push_back({name, b.seal().image()});
    };
    const auto info = [](size_t page, uint32_t at = 1) {
        return OtpImageBuilder::pageOffset(OtpPageKind::Info, page, at);
    };
    const auto lsc = [](size_t page, uint32_t at = 1) {
        return OtpImageBuilder::pageOffset(OtpPageKind::Lsc, page, at);
    };
    const std::vector<uint8_t> three = otp_three_pages().image();
    c.push_back({"page0", three});
    // A page is passed over for a broken CRC or for its flag.
    c.push_back({"info_page1_crc", flipped(three, info(0))});
    add("info_page1_flag", [](OtpImageBuilder &b) { b.setInfoFlag(0, 0); });
    add("info_page2", [](OtpImageBuilder &b) { b.setInfoFlag(0, 0).setInfoFlag(1, 0x41); });
    add("info_none", [](OtpImageBuilder &b) {
        for (size_t p = 0; p < zubcal::kOtpPageCount; ++p) b.setInfoFlag(p, 0);
    });
    c.push_back({"lsc_page1_crc", flipped(three, lsc(0))});
    add("lsc_page2", [](OtpImageBuilder &b) { b.setLscFlag(0, 0).setLscFlag(1, 0); });
    add("lsc_none", [](OtpImageBuilder &b) {
        for (size_t p = 0; p < zubcal::kOtpPageCount; ++p) b.setLscFlag(p, 0);
    });
    // Information page 2 with lens-shading page 0: the searches are apart.
    add("info2_lsc0", [](OtpImageBuilder &b) { b.setInfoFlag(0, 0).setInfoFlag(1, 0); });
    const auto wbCrc = zubcal::otp_crc_info(zubcal::OtpCrcId::Wb);
    c.push_back({"wb_crc", flipped(three, info(0, wbCrc.first))});
    add("wb_off_limits", [](OtpImageBuilder &b) { b.setWbUnit(0, {0x1000, 0x2666, 0x4010}); });
    add("wb_golden_zero", [](OtpImageBuilder &b) { b.setWbGolden(0, {0x2000, 0x2800, 0}); });
    add("unknown_ids", [](OtpImageBuilder &b) { b.setLensId(0, 0x77).setIntegrator(0, "SE"); });
    c.push_back({"zero", std::vector<uint8_t>(zubcal::kOtpImageBytes, 0)});
    c.push_back({"short", std::vector<uint8_t>(zubcal::kOtpImageBytes - 1, 0x5A)});
    c.push_back({"page0_again", three});
    return c;
}

Corpus corpus_of(PluginKind kind) {
    // Each kind's corpus, in the kinds table's order.
    constexpr auto kCorpora = std::to_array<Corpus (*)()>({dw_corpus, otp_corpus});
    static_assert(kCorpora.size() == zubcal::kPluginKindCount, "a kind's corpus");
    return kCorpora[static_cast<size_t>(kind)]();
}

size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Everything a caller sees of one decode.
struct Outcome {
    Json result;  // records, status words, log lines, dump names and sizes
    std::vector<std::pair<std::string, std::vector<uint8_t>>> dumpBytes;
};

// Decodes every image of `corpus` twice, with the debug property on and
// then off, each time on an instance renewed as `renewal` says.
std::vector<Outcome> decode_corpus(PluginKind kind, PluginRenewal renewal, const Corpus &corpus) {
    Sandbox sandbox;
    zubcal::FreshPlugin plugin(zubcal::plugin_path(kind), renewal);
    // Writing the data back is a fresh load only while no file stays open
    // from one call to the next.
    const size_t descriptors = open_descriptors();
    std::vector<Outcome> outcomes;
    for (const auto &image : corpus) {
        for (const char *debug : {"1", "0"}) {
            sandbox.setDebugProperty(debug);
            for (const auto &name : sandbox.dumpFiles()) fs::remove(sandbox.dumpFile(name));
            const zubcal::GuardedImage guarded(image.bytes);
            zubcal::DecodeResult r;
            r.pluginName = zubcal::plugin_info(kind).shortName;
            r.imageSize = guarded.size();
            const zubcal::Plugin &instance = plugin.renew();
            r.log = zubcal::capture_log(
                [&] { zubcal::call_slots(instance, guarded.data(), guarded.size(), r); });
            Outcome o;
            for (const auto &name : sandbox.dumpFiles()) {
                r.dumps.push_back({name, fs::file_size(sandbox.dumpFile(name))});
                o.dumpBytes.emplace_back(name, zubcal::test::read_bytes(sandbox.dumpFile(name)));
            }
            std::sort(o.dumpBytes.begin(), o.dumpBytes.end());
            std::sort(r.dumps.begin(), r.dumps.end(),
                      [](const auto &a, const auto &b) { return a.name < b.name; });
            o.result = zubcal::decode_json(r);
            outcomes.push_back(std::move(o));
            EXPECT_EQ(open_descriptors(), descriptors) << image.name << ": a file stayed open";
        }
    }
    return outcomes;
}

class FreshState : public ::testing::TestWithParam<PluginKind> {};

TEST_P(FreshState, RestoredDataDecodesAsAReload) {
    const PluginKind kind = GetParam();
    const Corpus corpus = corpus_of(kind);
    const auto reloaded = decode_corpus(kind, PluginRenewal::Reload, corpus);
    const auto restored = decode_corpus(kind, PluginRenewal::RestoreState, corpus);
    ASSERT_EQ(reloaded.size(), corpus.size() * 2);
    ASSERT_EQ(restored.size(), reloaded.size());
    for (size_t i = 0; i < reloaded.size(); ++i) {
        SCOPED_TRACE(corpus[i / 2].name + (i % 2 == 0 ? ", debug on" : ", debug off"));
        EXPECT_EQ(restored[i].result, reloaded[i].result);
        EXPECT_TRUE(restored[i].dumpBytes == reloaded[i].dumpBytes);
    }

    // The corpus takes the paths it claims: a good image decodes OK after
    // images that fail, and the image is dumped only while debug mode is on.
    const auto statusOf = [&](size_t image, const char *word) {
        return reloaded[2 * image].result["status"][word].get<std::string>();
    };
    const size_t last = corpus.size() - 1;
    EXPECT_EQ(statusOf(0, "mnfStatus"), "OK");
    EXPECT_EQ(statusOf(last, "mnfStatus"), "OK") << "state carried over from an earlier image";
    EXPECT_EQ(statusOf(last, "lsStatus"), "OK");
    std::vector<std::string> distinct;
    size_t dumpedWithDebugOn = 0;
    for (size_t i = 0; i < reloaded.size(); ++i) {
        for (const auto &[word, name] : reloaded[i].result["status"].items()) {
            distinct.push_back(word + "=" + name.get<std::string>());
        }
        const auto &dumps = reloaded[i].dumpBytes;
        const bool imageDumped = std::any_of(dumps.begin(), dumps.end(), [](const auto &d) {
            return d.first.find("cali_dump") != std::string::npos;
        });
        if (i % 2 == 0) {
            dumpedWithDebugOn += imageDumped ? 1 : 0;
        } else {
            EXPECT_FALSE(imageDumped) << corpus[i / 2].name << ": dumped with debug mode off";
        }
    }
    EXPECT_GT(dumpedWithDebugOn, 0u);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (const char *path : {"mnfStatus=CRC_FAILURE", "lsStatus=CRC_FAILURE",
                             "wbStatus=LIMIT_FAILURE", "wbStatus=UNKNOWN_FAILURE"}) {
        EXPECT_NE(std::find(distinct.begin(), distinct.end(), path), distinct.end()) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, FreshState, ::testing::ValuesIn(zubcal::kAllPluginKinds),
                         [](const auto &info) {
                             return std::string(zubcal::plugin_info(info.param).shortName);
                         });

}  // namespace
