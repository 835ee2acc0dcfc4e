// Loading and unloading the plug-ins many times, and two of them loaded at
// once, as a HAL that opens and closes cameras does.
#include <gtest/gtest.h>
#include <malloc.h>
#include <zub_cal_host/load/guarded_image.h>
#include <zub_cal_host/load/plugin_state_snapshot.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plugin_sandbox.h"
#include "reliability_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUB_CAL_TEST_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ZUB_CAL_TEST_ASAN 1
#endif

namespace {

namespace fs = std::filesystem;
using zubcal::GuardedImage;
using zubcal::Plugin;
using zubcal::PluginKind;
using zubcal::test::Sandbox;

constexpr int kCycles = 1000;

size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

struct Mappings {
    size_t all = 0;
    size_t ofFiles = 0;  // mappings that name a file, a plug-in's copy among them
};

Mappings mappings() {
    std::ifstream maps("/proc/self/maps");
    Mappings n;
    for (std::string line; std::getline(maps, line);) {
        ++n.all;
        // address perms offset dev inode [path]
        std::istringstream fields(line);
        std::string field, path;
        for (int i = 0; i < 5; ++i) fields >> field;
        if (fields >> path) ++n.ofFiles;
    }
    return n;
}

// Every slot the plug-in filled, once, on a good image.
CalStatus decode_all(const EEPROMLibraryAPIs &t, const GuardedImage &image) {
    MnfData mnf;
    WBData wb;
    LSCData lsc;
    AFData af;
    PDAFData pdaf;
    t.format_mnf_data(image.data(), image.size(), &mnf);
    t.format_wbdata(image.data(), image.size(), &wb);
    t.format_lsc(image.data(), image.size(), &lsc);
    if (t.format_afc != nullptr) t.format_afc(image.data(), image.size(), &af);
    if (t.format_pdaf != nullptr) t.format_pdaf(image.data(), image.size(), &pdaf);
    CalStatus status;
    t.get_cal_status(&status);
    return status;
}

void cycle(PluginKind kind, const GuardedImage &image) {
    Plugin plugin = Plugin::load(kind);
    EEPROMLibraryAPIs t{};
    plugin.get_apis(&t);
    const CalStatus status = decode_all(t, image);
    ASSERT_EQ(status.mnfStatus, OK);
    ASSERT_EQ(status.lsStatus, OK);
}

class LoadCycles : public ::testing::TestWithParam<PluginKind> {};

// Every cycle opens the plug-in's private copy, maps it, writes the dump
// files (debug mode on) and unloads it again; none of that may stay behind.
// Under AddressSanitizer, LeakSanitizer checks the heap when the test ends,
// and the allocator's quarantine keeps freed blocks mapped for a while, so
// only the mappings of files count there.
TEST_P(LoadCycles, ThousandCyclesLeaveNoDescriptorMappingOrHeap) {
    Sandbox sandbox;
    sandbox.setDebugProperty("1");
    const GuardedImage image(zubcal::test::good_image(GetParam()));
    zubcal::LogSilencer quiet;
    cycle(GetParam(), image);  // what the loader and liblog keep for good

    const size_t fds = open_descriptors();
    const Mappings maps = mappings();
#ifndef ZUB_CAL_TEST_ASAN
    const size_t heap = mallinfo2().uordblks;
#endif
    for (int i = 0; i < kCycles; ++i) {
        cycle(GetParam(), image);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(open_descriptors(), fds);
    EXPECT_EQ(mappings().ofFiles, maps.ofFiles);
#ifndef ZUB_CAL_TEST_ASAN
    EXPECT_EQ(mappings().all, maps.all);
    // The loader may grow a table of its own now and then; a block kept by
    // every cycle (32 bytes at the least) would show as 32 times kCycles.
    EXPECT_LT(mallinfo2().uordblks, heap + 16 * kCycles);
#endif
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, LoadCycles, ::testing::ValuesIn(zubcal::kAllPluginKinds),
                         [](const auto &info) {
                             return std::string(zubcal::plugin_info(info.param).shortName);
                         });

bool all_not_available(const CalStatus &s) {
    const auto *w = reinterpret_cast<const int32_t *>(&s);
    for (int i = 0; i < 8; ++i) {
        if (w[i] != NOT_AVAILABLE) return false;
    }
    return true;
}

// Both plug-ins at once, each with its own status record, debug flag and
// page choice: nothing one does shows in the other.
TEST(SideBySide, TwoPluginsShareNoState) {
    Sandbox sandbox;
    sandbox.setDebugProperty("1");
    Plugin dw = Plugin::load(PluginKind::Dw9763S5k3l6);
    const EEPROMLibraryAPIs dwTable = dw.apis();
    sandbox.setDebugProperty("0");
    Plugin otp = Plugin::load(PluginKind::S5k4h7Otp);
    const EEPROMLibraryAPIs otpTable = otp.apis();
    zubcal::LogSilencer quiet;

    const GuardedImage dwImage(zubcal::test::good_image(PluginKind::Dw9763S5k3l6));
    const CalStatus dwStatus = decode_all(dwTable, dwImage);
    EXPECT_EQ(dwStatus.pdafStatus, OK);
    CalStatus otpStatus;
    otpTable.get_cal_status(&otpStatus);
    EXPECT_TRUE(all_not_available(otpStatus)) << "the EEPROM decodes showed in the OTP plug-in";

    // The OTP plug-in finds page 0 of its image, in its own mode: no dump.
    const GuardedImage otpImage(zubcal::test::good_image(PluginKind::S5k4h7Otp));
    otpStatus = decode_all(otpTable, otpImage);
    EXPECT_EQ(otpStatus.mnfStatus, OK);
    EXPECT_EQ(otpStatus.afStatus, NOT_AVAILABLE);
    CalStatus dwAfter;
    dwTable.get_cal_status(&dwAfter);
    EXPECT_EQ(std::memcmp(&dwAfter, &dwStatus, sizeof dwStatus), 0)
        << "the OTP decodes showed in the EEPROM plug-in";
    EXPECT_TRUE(fs::exists(sandbox.dumpFile("zub_dw9763_s5k3l6_cali_dump.bin")));
    EXPECT_FALSE(fs::exists(sandbox.dumpFile("zub_s5k4h7_otp_cali_dump.bin")))
        << "the EEPROM plug-in's debug mode showed in the OTP plug-in";

    // A second OTP instance alongside the first makes its own page choice:
    // on an image without a valid page it finds none, while the first keeps
    // the page it chose.
    const GuardedImage blank(
        std::vector<uint8_t>(zubcal::plugin_info(PluginKind::S5k4h7Otp).imageSize, 0));
    Plugin otp2 = Plugin::load(PluginKind::S5k4h7Otp);
    const EEPROMLibraryAPIs otp2Table = otp2.apis();
    EXPECT_EQ(decode_all(otp2Table, blank).mnfStatus, CRC_FAILURE);
    EXPECT_EQ(decode_all(otpTable, blank).mnfStatus, OK);
}

// The fuzz targets and benchmarks bring a plug-in back to its just-loaded
// state by writing its data back instead of reloading it: the OTP plug-in's
// page choice ("no valid page" included), its debug flag and its status
// words must all go back.
TEST(PluginStateSnapshot, RestoredPluginIsJustLoaded) {
    Sandbox sandbox;
    Plugin otp = Plugin::load(PluginKind::S5k4h7Otp);
    EEPROMLibraryAPIs table = otp.apis();
    const zubcal::PluginStateSnapshot fresh(reinterpret_cast<const void *>(table.get_cal_status));
    EXPECT_GT(fresh.bytes(), 0u);
    zubcal::LogSilencer quiet;

    sandbox.setDebugProperty("1");
    table = otp.apis();
    const GuardedImage blank(
        std::vector<uint8_t>(zubcal::plugin_info(PluginKind::S5k4h7Otp).imageSize, 0));
    const GuardedImage good(zubcal::test::good_image(PluginKind::S5k4h7Otp));
    EXPECT_EQ(decode_all(table, blank).mnfStatus, CRC_FAILURE);
    EXPECT_EQ(decode_all(table, good).mnfStatus, CRC_FAILURE) << "the page choice did not last";

    fresh.restore();
    CalStatus status;
    table.get_cal_status(&status);
    EXPECT_TRUE(all_not_available(status));
    status = decode_all(table, good);
    EXPECT_EQ(status.mnfStatus, OK);
    EXPECT_EQ(status.wbStatus, OK);
    EXPECT_EQ(status.lsStatus, OK);
    EXPECT_FALSE(fs::exists(sandbox.dumpFile("zub_s5k4h7_otp_cali_dump.bin")))
        << "the debug flag outlived the restore";
}

}  // namespace
