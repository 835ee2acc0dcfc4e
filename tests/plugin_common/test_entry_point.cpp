// GetEEPROMLibraryAPIs of both plug-ins: which table bytes it writes, which it
// leaves to the host, and how the debug property switches debug mode.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/kind_ops.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "plugin_sandbox.h"

namespace {

using zubcal::Plugin;
using zubcal::PluginKind;
using zubcal::test::Sandbox;

// Fills a function table with a known byte, lets each plug-in's entry point write into it, and
// looks at which bytes changed. A second test makes one decoder fail and calls the entry point
// again, to show that the slots are rewritten while the recorded status survives. Both tests build
// the Sandbox before loading the plug-in, and both run once per plug-in kind.
constexpr uint8_t kPattern = 0xA5;

struct Written {
    size_t offset, length;
};

EEPROMLibraryAPIs patterned_table() {
    EEPROMLibraryAPIs t;
    std::memset(&t, kPattern, sizeof t);
    return t;
}

// Bytes of the table that `kind` may write; everything else keeps the pattern.
std::vector<Written> written_by(PluginKind kind) {
    static constexpr Written kDwWritten[] = {{4, 8}, {16, 24}, {56, 24}};
    static constexpr Written kOtpWritten[] = {{4, 8}, {16, 24}, {48, 8}, {64, 16}};
    // In the kinds table's order.
    constexpr auto kWritten = std::to_array<std::span<const Written>>({kDwWritten, kOtpWritten});
    static_assert(kWritten.size() == zubcal::kPluginKindCount, "the table bytes a kind writes");
    const auto written = kWritten[static_cast<size_t>(kind)];
    return {written.begin(), written.end()};
}

class EntryPoint : public ::testing::TestWithParam<PluginKind> {};

TEST_P(EntryPoint, WritesItsBytesAndKeepsTheHosts) {
    Sandbox sandbox;
    Plugin plugin = Plugin::load(GetParam());
    EEPROMLibraryAPIs t = patterned_table();
    const auto lines = zubcal::capture_log([&] { plugin.get_apis(&t); });
    EXPECT_TRUE(lines.empty()) << "the entry point logs nothing";

    const auto *bytes = reinterpret_cast<const uint8_t *>(&t);
    std::vector<bool> mayWrite(sizeof t, false);
    for (auto w : written_by(GetParam())) {
        for (size_t i = 0; i < w.length; ++i) mayWrite[w.offset + i] = true;
    }
    for (size_t i = 0; i < sizeof t; ++i) {
        if (!mayWrite[i]) {
            EXPECT_EQ(bytes[i], kPattern) << "byte " << i;
        }
    }
    const uint8_t header[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 4, header, 8), 0);
    EXPECT_NE(t.format_lsc, nullptr);
    EXPECT_NE(t.format_wbdata, nullptr);
    EXPECT_NE(t.format_mnf_data, nullptr);
    EXPECT_NE(t.get_cal_status, nullptr);
    // The auto-focus and PDAF slots are filled where the kind's decoders
    // write those words; a plug-in without PDAF leaves the slot at byte 48 null.
    const auto writes = [](int32_t CalStatus::*word) {
        return std::ranges::count(zubcal::kind_ops(GetParam()).check.words, word) > 0;
    };
    EXPECT_EQ(t.format_afc != nullptr, writes(&CalStatus::afStatus));
    if (writes(&CalStatus::pdafStatus)) {
        EXPECT_NE(t.format_pdaf, nullptr);
    } else {
        EXPECT_EQ(t.hostSlot6, nullptr);
    }
}

TEST_P(EntryPoint, SecondCallRewritesSlotsAndResetsNoStatus) {
    Sandbox sandbox;
    Plugin plugin = Plugin::load(GetParam());
    EEPROMLibraryAPIs first = plugin.apis();
    zubcal::LogSilencer quiet;
    // One byte is not a valid image size, so the lens-shading decoder fails and leaves
    // UNKNOWN_FAILURE as a mark to look for after the second entry-point call.
    const uint8_t byte = 0;
    LSCData lsc{};
    first.format_lsc(&byte, 1, &lsc);  // any outcome but NOT_AVAILABLE
    EEPROMLibraryAPIs second = patterned_table();
    plugin.get_apis(&second);
    // The second table started as pattern bytes, so bytes 16-39 can equal the first table's only
    // if the second call wrote the same pointers again.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(&first) + 16,
                          reinterpret_cast<uint8_t *>(&second) + 16, 24),
              0);
    CalStatus status;
    second.get_cal_status(&status);
    EXPECT_EQ(status.lsStatus, UNKNOWN_FAILURE);
    EXPECT_EQ(status.wbStatus, NOT_AVAILABLE);
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, EntryPoint, ::testing::ValuesIn(zubcal::kAllPluginKinds),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs a distinct name for each parameter, so shortName has to keep
                             // to that.
                             return std::string(zubcal::plugin_info(info.param).shortName);
                         });

}  // namespace
