// The sample bug reports in samples/logs/ are what the plug-ins write today
// (write_sample_logs makes them again after a change).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sample_logs.h"

TEST(SampleLogs, AreWhatThePluginsWrite) {
    for (const auto &log : zubcal::test::make_sample_logs(ZUB_CAL_SAMPLE_DIR)) {
        std::ifstream in(std::filesystem::path(ZUB_CAL_SAMPLE_LOG_DIR) / log.name,
                         std::ios::binary);
        const std::string shipped{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(shipped, log.text) << log.name;
    }
}
