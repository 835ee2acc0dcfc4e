// The sample bug reports in samples/logs/ are what the plug-ins write today
// (write_sample_logs makes them again after a change).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "sample_logs.h"

namespace {

// A log line's source line number follows the compiler: for a call that
// spans lines, one gives the line it starts on, another the line it ends
// on. The samples are made with the one the native build uses.
std::string without_source_lines(const std::string &text) {
    static const std::regex line(R"(( ZUB_CAL *: [A-Za-z0-9_]+):[0-9]+)");
    return std::regex_replace(text, line, "$1:N");
}

}  // namespace

TEST(SampleLogs, AreWhatThePluginsWrite) {
    for (const auto &log : zubcal::test::make_sample_logs(ZUB_CAL_SAMPLE_DIR)) {
        std::ifstream in(std::filesystem::path(ZUB_CAL_SAMPLE_LOG_DIR) / log.name,
                         std::ios::binary);
        const std::string shipped{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(without_source_lines(shipped), without_source_lines(log.text)) << log.name;
    }
}
