// The decode process over the child-process layer: a plug-in that crashes,
// a child killed with SIGKILL while it decodes, and a plug-in that hangs
// past its time limit each cost the caller an exception naming the image,
// never the process; the child is reaped and its folder removed at once,
// and the next decode starts a child of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <zub_cal_host/core/status_words.h>
#include <zub_cal_host/run/decode_process.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugin_sandbox.h"
#include "run_fixture.h"

namespace {

using zubcal::test::children;
using zubcal::test::owned_folders_left;

// Kills the decode process's child with SIGKILL once it has loaded a
// plug-in (from its private copy), that is, while it decodes.
std::jthread kill_child_once_it_hangs() {
    return std::jthread([](std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (const pid_t child : children()) {
                std::ifstream maps("/proc/" + std::to_string(child) + "/maps");
                const std::string text{std::istreambuf_iterator<char>(maps), {}};
                if (text.find("/memfd:zub_cal_plugin") != std::string::npos) {
                    ::kill(child, SIGKILL);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

struct FailureCase {
    const char *name;
    const char *plugin;
    double timeoutSeconds;
    bool killFromOutside;
    bool timedOut;  // else crashed
    std::string message;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class DecodeProcessFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DecodeProcessFailure, IsToldNamingTheImageAndLeavesNothing) {
    const FailureCase &c = GetParam();
    const zubcal::test::ImageFolder images;
    const std::vector<uint8_t> image = zubcal::test::read_bytes(images.dw());
    zubcal::DecodeProcess process;
    zubcal::DecodeOptions options;
    options.pluginFile = c.plugin;
    {
        std::jthread killer;
        if (c.killFromOutside) killer = kill_child_once_it_hangs();
        try {
            process.decode(image, options, c.timeoutSeconds, "unit-7.bin");
            ADD_FAILURE() << "the decode returned";
        } catch (const zubcal::PluginTimedOut &e) {
            EXPECT_TRUE(c.timedOut) << e.what();
            EXPECT_EQ(std::string(e.what()), c.message);
        } catch (const zubcal::PluginCrashed &e) {
            EXPECT_FALSE(c.timedOut) << e.what();
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(children(), std::vector<pid_t>{});
    EXPECT_EQ(owned_folders_left(), std::vector<std::string>{});

    // The next decode, by the built plug-in, in a child of its own.
    const zubcal::DecodeResult next = process.decode(image, {}, 10, "unit-7.bin");
    EXPECT_EQ(zubcal::status_name(next.status.wbStatus), "OK");
    EXPECT_EQ(children().size(), 1u);
    process.stop();
    EXPECT_EQ(children(), std::vector<pid_t>{});
    EXPECT_EQ(owned_folders_left(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Run, DecodeProcessFailure,
    ::testing::Values(FailureCase{"plugin_crashes", ZUBCAL_CRASH_PLUGIN, 10, false, false,
                                  "unit-7.bin: the plug-in crashed: killed by signal 6 (Aborted)"},
                      FailureCase{"child_killed", ZUBCAL_HANG_PLUGIN, 60, true, false,
                                  "unit-7.bin: the plug-in crashed: killed by signal 9 (Killed)"},
                      FailureCase{"plugin_hangs", ZUBCAL_HANG_PLUGIN, 0.3, false, true,
                                  "unit-7.bin: the plug-in did not finish within 0.3 s"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

}  // namespace
