// The debug property, seen through what it switches: the EEPROM plug-in's
// manufacturing decoder copies the image to "zub_dw9763_s5k3l6_cali_dump.bin"
// only in debug mode, before its CRC test, so any right-sized image shows it.
#include <gtest/gtest.h>
#include <zub_cal_host/load/guarded_image.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "plugin_sandbox.h"

namespace {

using zubcal::Plugin;
using zubcal::PluginKind;
using zubcal::test::Sandbox;

constexpr const char *kImageDump = "zub_dw9763_s5k3l6_cali_dump.bin";

// Calls the manufacturing slot on a zero image; true when the image dump
// appeared. Removes it again so the next call starts clean.
bool dumps_image(const Sandbox &sandbox, const EEPROMLibraryAPIs &apis) {
    const std::vector<uint8_t> zeros(5351, 0);
    const zubcal::GuardedImage image(zeros);
    MnfData record;
    {
        zubcal::LogSilencer quiet;
        apis.format_mnf_data(image.data(), image.size(), &record);
    }
    const bool dumped = std::filesystem::exists(sandbox.dumpFile(kImageDump));
    std::filesystem::remove(sandbox.dumpFile(kImageDump));
    return dumped;
}

struct PropertyCase {
    const char *value;  // nullptr: not set
    bool debug;
};

TEST(DebugProperty, ValuesThatSwitchDebugModeOn) {
    const std::vector<PropertyCase> cases = {
        {nullptr, false}, {"0", false},    {"1", true},    {"2", true},
        {"-1", true},     {"true", false}, {"0x1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        Sandbox sandbox;
        sandbox.setDebugProperty(c.value);
        Plugin plugin = Plugin::load(PluginKind::Dw9763S5k3l6);
        EXPECT_EQ(dumps_image(sandbox, plugin.apis()), c.debug);
    }
}

TEST(DebugProperty, AChangeTakesEffectAtTheNextEntryPointCall) {
    Sandbox sandbox;
    sandbox.setDebugProperty("1");
    Plugin plugin = Plugin::load(PluginKind::Dw9763S5k3l6);
    EEPROMLibraryAPIs apis = plugin.apis();
    sandbox.setDebugProperty("0");
    EXPECT_TRUE(dumps_image(sandbox, apis)) << "read at the entry point, not at the decoder";
    plugin.get_apis(&apis);
    EXPECT_FALSE(dumps_image(sandbox, apis));
    sandbox.setDebugProperty("1");
    EXPECT_FALSE(dumps_image(sandbox, apis));
    plugin.get_apis(&apis);
    EXPECT_TRUE(dumps_image(sandbox, apis));
}

}  // namespace
