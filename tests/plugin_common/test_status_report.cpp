// The status slot: what it copies and the factory line it logs.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/kind_ops.h>

#include <cstring>

#include "plugin_sandbox.h"

namespace {

using zubcal::Plugin;
using zubcal::PluginKind;

// Calls the status slot of newly loaded plug-ins and checks both the record it fills and the log
// line it writes. The parameterised tests cover a fresh plug-in and a null record for each kind;
// the last test loads one kind twice and makes a decoder fail in one instance only.
class StatusReport : public ::testing::TestWithParam<PluginKind> {};

std::string report_name(PluginKind kind) {
    return std::string(zubcal::routine_name(zubcal::kind_ops(kind).log, zubcal::LogRole::Report));
}

TEST_P(StatusReport, RightAfterLoadEveryWordIsNotAvailableAndRepeats) {
    zubcal::test::Sandbox sandbox;
    Plugin plugin = Plugin::load(GetParam());
    const EEPROMLibraryAPIs t = plugin.apis();
    CalStatus first, second;
    // A word the slot failed to write would still read 0x5A5A5A5A, so stale memory cannot pass for
    // a status.
    std::memset(&first, 0x5A, sizeof first);
    const auto lines1 = zubcal::capture_log([&] { t.get_cal_status(&first); });
    const auto lines2 = zubcal::capture_log([&] { t.get_cal_status(&second); });
    // Walks the record as consecutive int32_t words from mnfStatus on, which relies on the status
    // words lying side by side in that order.
    const int32_t *words = &first.mnfStatus;
    for (int i = 0; i < CAL_STATUS_WORD_COUNT; ++i) EXPECT_EQ(words[i], NOT_AVAILABLE) << i;
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);

    ASSERT_EQ(lines1.size(), 1u);
    EXPECT_EQ(lines1[0].function, report_name(GetParam()));
    // Priority 4 is info in Android's liblog.
    EXPECT_EQ(lines1[0].priority, 4);
    // The spacing is part of the expected text: the first five labels have a blank after the colon
    // and the last three have none.
    EXPECT_EQ(lines1[0].message,
              "[FACTORY] [ZUB_CALIBRATION] mnfStatus: NOT_AVAILABLE; wbStatus: NOT_AVAILABLE; "
              "afStatus: NOT_AVAILABLE; lsStatus: NOT_AVAILABLE; pdafStatus: NOT_AVAILABLE; "
              "dualStatus:NOT_AVAILABLE; oisStatus:NOT_AVAILABLE; stereoCalStatus:NOT_AVAILABLE");
    ASSERT_EQ(lines2.size(), 1u);
    // Asking for the status must not change it, so the second call has to log the same text as the
    // first.
    EXPECT_EQ(lines1[0].text, lines2[0].text);
}

// A host that hands no record is refused as the decoders refuse one: a
// single error line under the report routine's name, and no factory line.
TEST_P(StatusReport, NullRecordIsRefusedWithOneErrorLine) {
    zubcal::test::Sandbox sandbox;
    Plugin plugin = Plugin::load(GetParam());
    const EEPROMLibraryAPIs t = plugin.apis();
    const auto lines = zubcal::capture_log([&] { t.get_cal_status(nullptr); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].function, report_name(GetParam()));
    // Priority 6 is error in Android's liblog.
    EXPECT_EQ(lines[0].priority, 6);
    EXPECT_EQ(lines[0].message, "Invalid argument: null status record");

    // A refused call must leave the plug-in usable: the next one, with a real record, still
    // reports the untouched initial status.
    CalStatus after;
    zubcal::LogSilencer quiet;
    t.get_cal_status(&after);
    EXPECT_EQ(after.mnfStatus, NOT_AVAILABLE);
}

TEST(StatusReport, TwoLoadsShareNoState) {
    zubcal::test::Sandbox sandbox;
    Plugin a = Plugin::load(PluginKind::Dw9763S5k3l6);
    Plugin b = Plugin::load(PluginKind::Dw9763S5k3l6);
    zubcal::LogSilencer quiet;
    // The one-byte image has the wrong size, so the autofocus decoder records UNKNOWN_FAILURE in
    // instance a. Instance b must still say NOT_AVAILABLE, which holds only if each load gets its
    // own copy of the plug-in's static data.
    const uint8_t byte = 0;
    AFData af;
    a.apis().format_afc(&byte, 1, &af);
    CalStatus sa, sb;
    a.apis().get_cal_status(&sa);
    b.apis().get_cal_status(&sb);
    EXPECT_EQ(sa.afStatus, UNKNOWN_FAILURE);
    EXPECT_EQ(sb.afStatus, NOT_AVAILABLE);
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, StatusReport, ::testing::ValuesIn(zubcal::kAllPluginKinds),
                         [](const auto &info) {
                             return std::string(zubcal::plugin_info(info.param).shortName);
                         });

}  // namespace
