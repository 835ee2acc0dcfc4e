// Every kind of the host's table, walked through everything that names or
// handles a kind: the build's list of plug-ins, the loaded plug-in, the
// size texts, the image check, the description and the decode. A kind
// added to the table without its plug-in, its size or its handling fails
// here.
#include <gtest/gtest.h>
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/core/plugin_kinds.h>
#include <zub_cal_host/image/image_describe.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using zubcal::PluginInfo;
using zubcal::PluginKind;

// The build's list of plug-ins, one line per plug-in.
std::vector<std::string> listed_plugins() {
    std::ifstream in(ZUB_CAL_PLUGINS_TSV);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class PluginKinds : public ::testing::TestWithParam<PluginKind> {};

TEST(PluginKindTable, MatchesTheBuildsListOfPlugins) {
    const auto listed = listed_plugins();
    ASSERT_EQ(listed.size(), zubcal::kPluginKindCount);
    for (size_t i = 0; i < listed.size(); ++i) {
        const PluginInfo &info = zubcal::kPluginKinds[i];
        std::ostringstream row;
        row << info.shortName << '\t' << info.fileName << '\t' << info.imageSize << '\t';
        EXPECT_TRUE(listed[i].starts_with(row.str())) << listed[i];
    }
}

TEST_P(PluginKinds, IsNamedFoundLoadedAndHandled) {
    const PluginKind kind = GetParam();
    const PluginInfo &info = zubcal::plugin_info(kind);
    ASSERT_FALSE(info.shortName.empty());
    ASSERT_FALSE(info.memory.empty());
    EXPECT_EQ(zubcal::plugin_by_name(info.shortName), kind);
    EXPECT_EQ(zubcal::plugin_by_name(info.fileName), kind);
    EXPECT_EQ(zubcal::plugin_by_name(info.shortName, zubcal::KindName::Short), kind);
    EXPECT_EQ(zubcal::plugin_by_name(info.fileName, zubcal::KindName::Short), std::nullopt);
    EXPECT_EQ(zubcal::plugin_for_image_size(info.imageSize), kind);
    EXPECT_NE(zubcal::kind_names_text(" or ").find(info.shortName), std::string::npos);

    // Its file is built and loads, with every slot the host calls.
    const zubcal::Plugin plugin = zubcal::Plugin::load(kind);
    const EEPROMLibraryAPIs apis = plugin.apis();
    EXPECT_NE(apis.get_cal_status, nullptr);

    // A size one byte off is refused, naming this kind and its size.
    const std::string image = zubcal::kind_image_text(info);
    EXPECT_NE(zubcal::unknown_size_text(info.imageSize - 1).find("1 byte short of " + image),
              std::string::npos);
    EXPECT_NE(zubcal::size_distance_text(info.imageSize + 1).find("1 byte over " + image),
              std::string::npos);

    // A good image decodes, checks, and describes back to itself.
    const std::vector<uint8_t> good = zubcal::test::good_image(kind);
    ASSERT_EQ(good.size(), info.imageSize);
    const zubcal::DecodeResult decoded = zubcal::decode_image(good);
    EXPECT_EQ(decoded.pluginName, info.shortName);
    EXPECT_TRUE(decoded.allOk());

    const zubcal::ImageCheck check = zubcal::check_image(good, kind_ops(kind).check);
    EXPECT_TRUE(check.allOk());
    EXPECT_EQ(check.status.mnfStatus, decoded.status.mnfStatus);
    EXPECT_TRUE(zubcal::image_check_text(check).starts_with(std::string(info.memory) + " image (" +
                                                            std::string(info.shortName) + ")"));
    EXPECT_EQ(zubcal::image_check_json(check)["plugin"], info.shortName);

    const zubcal::Json description = zubcal::describe_image(good, kind_ops(kind).image);
    EXPECT_EQ(zubcal::compose_image(description), good);
    EXPECT_THROW(zubcal::describe_image(std::vector<uint8_t>(good.begin(), good.end() - 1),
                                        kind_ops(kind).image),
                 std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Table, PluginKinds, ::testing::ValuesIn(zubcal::kAllPluginKinds),
                         [](const auto &info) {
                             return std::string(zubcal::plugin_info(info.param).shortName);
                         });

}  // namespace
