// The worker pool over the child-process layer: however an item ends (a
// decode, a plug-in that crashes, a worker killed with SIGKILL, a plug-in
// that hangs past the time limit), every item is told once, as what befell
// it, a dead worker is replaced for the items after it, and no worker
// process and no device root outlives the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/image_row.h>
#include <zub_cal_host/run/worker_pool.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace {

using zubcal::test::children;
using zubcal::test::owned_folders_left;

enum class Befalls { Decoded, PluginCrashes, WorkerKilled, PluginHangs };

struct Item {
    Befalls befalls;
    bool otp = false;  // which built image a decoded item reads
};

struct Told {
    std::string output;
    bool crashed;
    bool timedOut;
    std::string why;
    bool operator==(const Told &) const = default;
};

void PrintTo(const Told &t, std::ostream *os) {
    *os << "{output '" << t.output << "', crashed " << t.crashed << ", timed out " << t.timedOut
        << ", why '" << t.why << "'}";
}

TEST(WorkerPool, EveryItemIsToldAsWhatBefellItAndNothingOutlivesTheRun) {
    constexpr double kTimeoutSeconds = 1;
    const zubcal::test::ImageFolder images;
    // More items than workers, each failure before and after decodes, so
    // that a replaced worker has items left to take.
    const std::vector<Item> items = {
        {Befalls::Decoded},       {Befalls::PluginCrashes}, {Befalls::Decoded, true},
        {Befalls::WorkerKilled},  {Befalls::Decoded},       {Befalls::PluginHangs},
        {Befalls::Decoded, true}, {Befalls::PluginCrashes}, {Befalls::Decoded},
    };
    const auto expected = [&](const Item &item) -> Told {
        switch (item.befalls) {
            case Befalls::Decoded:
                return {item.otp ? "otp" : "dw", false, false, ""};
            case Befalls::PluginCrashes:
                return {"", true, false, "killed by signal 6 (Aborted)"};
            case Befalls::WorkerKilled:
                return {"", true, false, "killed by signal 9 (Killed)"};
            case Befalls::PluginHangs:
                return {"", true, true, "timed out after 1 s"};
        }
        return {};
    };

    std::vector<std::optional<Told>> told(items.size());
    {
        const zubcal::RunFolder runFolder;
        zubcal::run_in_workers(
            items.size(), 3,
            [&]() -> zubcal::WorkFn {
                auto worker = std::make_shared<zubcal::BatchWorker>(
                    zubcal::PluginRenewal::RestoreState, runFolder.path());
                return [&, worker](size_t i) {
                    zubcal::DecodeOptions options;
                    std::string file = images.dw();
                    switch (items[i].befalls) {
                        case Befalls::Decoded:
                            if (items[i].otp) file = images.otp();
                            break;
                        case Befalls::PluginCrashes:
                            options.pluginFile = ZUBCAL_CRASH_PLUGIN;
                            break;
                        case Befalls::WorkerKilled:
                            ::kill(::getpid(), SIGKILL);
                            break;
                        case Befalls::PluginHangs:
                            options.pluginFile = ZUBCAL_HANG_PLUGIN;
                            break;
                    }
                    const zubcal::ImageRow row = zubcal::image_row(file, *worker, options);
                    return row.error.empty() ? row.plugin : row.error;
                };
            },
            [&](size_t i, zubcal::WorkerOutcome outcome) {
                ASSERT_LT(i, items.size());
                EXPECT_FALSE(told[i]) << "item " << i << " told twice";
                told[i] = Told{outcome.output, outcome.crashed, outcome.timedOut, outcome.why};
            },
            kTimeoutSeconds);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        ASSERT_TRUE(told[i]) << "never told";
        EXPECT_EQ(*told[i], expected(items[i]));
    }
    EXPECT_EQ(children(), std::vector<pid_t>{});
    EXPECT_EQ(owned_folders_left(), std::vector<std::string>{});
}

}  // namespace
