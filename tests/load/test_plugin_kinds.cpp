// Every kind of the host's table, walked through everything that names or
// handles a kind: the build's list of plug-ins, the loaded plug-in, the
// size texts, the image check, the description and the decode. A kind
// added to the table without its plug-in, its size or its handling fails
// here, and the first test names every part of the source tree it still
// lacks; Android.bp is checked against the build's list in both directions.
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

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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

// One line of the list: name, file name, image size, folder.
std::vector<std::string> fields_of(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

std::string source_file(const std::string &path) {
    std::ifstream in(std::filesystem::path(ZUB_CAL_SOURCE_DIR) / path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool source_exists(const std::string &path) {
    return std::filesystem::exists(std::filesystem::path(ZUB_CAL_SOURCE_DIR) / path);
}

// The shared-library modules of Android.bp: each name and its srcs.
std::map<std::string, std::string> android_bp_modules() {
    const std::string bp = source_file("Android.bp");
    static const std::regex module(
        R"re(cc_library_shared\s*\{\s*name:\s*"([^"]+)",[^}]*srcs:\s*\["([^"]+)"\])re");
    std::map<std::string, std::string> modules;
    for (auto it = std::sregex_iterator(bp.begin(), bp.end(), module); it != std::sregex_iterator();
         ++it) {
        modules[(*it)[1]] = (*it)[2];
    }
    return modules;
}

// Everything a kind of the list is made of, apart from its table row and
// its entry in the build's list: what is missing, each in words.
std::vector<std::string> missing_parts(PluginKind kind, const std::string &folder) {
    std::vector<std::string> missing;
    const auto need = [&](bool present, const std::string &what) {
        if (!present) missing.push_back(what);
    };
    const std::string module = "zub_" + folder + "_eeprom";
    const auto modules = android_bp_modules();
    const auto bp = modules.find(module);
    need(source_exists(folder + "/CMakeLists.txt"), "the plug-in's folder " + folder + "/");
    need(bp != modules.end() && bp->second == folder + "/*.cpp",
         "a cc_library_shared \"" + module + "\" in Android.bp with srcs [\"" + folder +
             "/*.cpp\"]");
    need(source_exists("host/include/zub_cal_host/kinds/" + folder) &&
             source_exists("host/src/kinds/" + folder),
         "its operations in host/include/zub_cal_host/kinds/" + folder + "/ and host/src/kinds/" +
             folder + "/");
    need(source_exists("tests/" + folder + "/CMakeLists.txt"),
         "its tests in tests/" + folder + "/CMakeLists.txt");
    need(source_exists("fuzz/kinds/" + folder + ".cpp"),
         "its fuzz seeds and rules in fuzz/kinds/" + folder + ".cpp");
    const std::string shortName(zubcal::plugin_info(kind).shortName);
    need(source_exists("samples/" + shortName + "_good.json") &&
             source_file("samples/CMakeLists.txt").find(shortName + "_good") != std::string::npos,
         "a good image's description samples/" + shortName +
             "_good.json, listed in samples/CMakeLists.txt");
    need(source_file("README.md").find(std::string(zubcal::plugin_info(kind).fileName)) !=
             std::string::npos,
         "its row in README.md's table of plug-ins");

    const zubcal::KindOps &ops = zubcal::kind_ops(kind);
    need(ops.image.goodImage && ops.image.describeFields && ops.image.describeReferences &&
             ops.image.markReferences && ops.image.compose && ops.image.seal,
         "every image operation (kinds/kind.h: good image, describe, compose, seal)");
    need(!ops.check.words.empty() && ops.check.check && ops.check.readValues &&
             ops.check.checkText && ops.check.addCheckJson,
         "every check operation (its status words, check, values, text, JSON)");
    size_t decoders = 0;
    std::set<zubcal::Decoder> kindDecoders;
    for (const zubcal::LogRoutine &r : ops.log.routines) {
        decoders += r.role == zubcal::LogRole::Decoder ? 1 : 0;
        if (r.role == zubcal::LogRole::Decoder) kindDecoders.insert(r.decoder);
    }
    // A value line is read by its form: a form that does not begin with the
    // line's head, or a counted table whose length is not given, reads nothing.
    bool valueLinesRead = true;
    bool countsTable = false;
    for (const zubcal::ValueLine &v : ops.log.valueLines) {
        const bool counted = v.value == zubcal::LogValue::LscEntry;
        countsTable = countsTable || counted;
        valueLinesRead =
            valueLinesRead && !v.head.empty() &&
            (counted ? v.format == nullptr
                     : v.format != nullptr && std::string_view(v.format).starts_with(v.head));
    }
    need(valueLinesRead && countsTable == (ops.log.lscTableLines > 0),
         "its value lines (each form begins with its head; a counted table has its length)");
    need(!ops.log.unnamedSizeRefusal.empty() &&
             std::all_of(ops.log.unnamedSizeRefusal.begin(), ops.log.unnamedSizeRefusal.end(),
                         [&](zubcal::Decoder d) { return kindDecoders.count(d) > 0; }),
         "the decoders an unnamed size refusal may be, each a decoder of its own");
    need(decoders == ops.check.words.size() && ops.log.lineEffect && ops.log.crcBlock &&
             !zubcal::routine_name(ops.log, zubcal::LogRole::Report).empty(),
         "its device-log routines (a decoder for each status word, the report) and line meanings");
    return missing;
}

TEST(PluginKindTable, EveryListedKindHasEveryPart) {
    const auto listed = listed_plugins();
    ASSERT_EQ(listed.size(), zubcal::kPluginKindCount)
        << "the build's list (cmake/ZubCalPlugins.cmake) and the kinds table "
           "(core/plugin_kinds.h) have a row each per kind";
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto fields = fields_of(listed[i]);
        ASSERT_EQ(fields.size(), 4u) << listed[i];
        std::string lacks;
        for (const std::string &part : missing_parts(zubcal::kPluginKinds[i].kind, fields[3])) {
            lacks += "\n  " + part;
        }
        EXPECT_TRUE(lacks.empty()) << "the kind " << fields[0] << " lacks:" << lacks;
    }
}

// Only the seventh stage of the test command builds Android.bp; a module
// missing there, or left behind by a plug-in gone, is found here.
TEST(PluginKindTable, AndroidBpHasAModuleForEveryListedPluginAndNoOther) {
    std::set<std::string> listed;
    for (const std::string &line : listed_plugins()) {
        const auto fields = fields_of(line);
        ASSERT_EQ(fields.size(), 4u) << line;
        listed.insert("zub_" + fields[3] + "_eeprom");
    }
    std::set<std::string> modules;
    for (const auto &[name, srcs] : android_bp_modules()) modules.insert(name);
    EXPECT_EQ(modules, listed);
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
