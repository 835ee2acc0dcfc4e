// The property file that stands in for the device's property store, in the
// shapes a broken or hand-edited one takes. Debug mode shows as the image
// dump that the manufacturing decoder writes; nothing may crash, and every
// shape ends in a definite mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plugin_sandbox.h"
#include "reliability_support.h"

namespace {

namespace fs = std::filesystem;
using zubcal::PluginKind;
using zubcal::test::Sandbox;

const std::string kKey = "persist.vendor.camera.cal.debug";

struct Shape {
    const char *name;
    std::string text;  // the file's whole content
    bool debug;        // the mode it must give
};

std::vector<Shape> shapes() {
    using namespace std::string_literals;
    return {
        {"Empty", "", false},
        {"NoFinalNewline", kKey + "=1", true},
        {"CarriageReturns", "# edited elsewhere\r\n" + kKey + "=1\r\n", true},
        // A value is cut to 91 characters, as the platform's buffer holds
        // 91 and a NUL: the digit in place 92 never reaches the conversion.
        {"ValueOf91", kKey + "=" + std::string(90, '0') + "1\n", true},
        {"ValueOf92CutTo91", kKey + "=" + std::string(91, '0') + "1\n", false},
        {"ValueOf4096", kKey + "=1" + std::string(4095, '9') + "\n", true},
        {"KeyWithoutEquals", kKey + "\n", false},
        {"KeyWithoutEqualsThenSet", kKey + "\n" + kKey + "=1\n", true},
        {"KeyWithBlankForEquals", kKey + " 1\n", false},
        {"BinaryLines", "\x00\xff\xfe=\x01\x80\n"s + kKey + "=1\n\x7f\x00\n"s, true},
        {"BinaryAfterValue", kKey + "=1\xff\x00junk\n"s, true},
        {"NulInsideKey", "persist.vendor.camera\x00cal.debug=1\n"s, false},
        // The whole key followed by NULs: the key's own terminator must not
        // count as one more matching character.
        {"NulAfterKey", kKey + "\x00=1\n"s, false},
        {"NulsAfterKey", kKey + std::string(16, '\0') + "=1\n", false},
        {"LongLineWithoutNewline", std::string(1 << 16, 'x'), false},
        {"CommentedOut", "#" + kKey + "=1\n", false},
        {"LaterValueWins", kKey + "=1\n" + kKey + "=0\n", false},
    };
}

bool debug_mode_after(PluginKind kind, const Sandbox &sandbox) {
    const auto outcome = zubcal::test::run_mnf(kind, zubcal::test::good_image(kind));
    EXPECT_EQ(outcome.status.mnfStatus, OK);
    return fs::exists(sandbox.dumpFile(zubcal::test::debug_dump_files(kind).front()));
}

class PropertyFile : public ::testing::TestWithParam<PluginKind> {};

TEST_P(PropertyFile, EachShapeGivesADefiniteMode) {
    for (const auto &shape : shapes()) {
        SCOPED_TRACE(shape.name);
        Sandbox sandbox;
        sandbox.setPropertiesText(shape.text);
        EXPECT_EQ(debug_mode_after(GetParam(), sandbox), shape.debug);
    }
}

TEST_P(PropertyFile, MissingFileMeansDebugOff) {
    Sandbox sandbox;
    fs::remove(sandbox.properties());
    EXPECT_FALSE(debug_mode_after(GetParam(), sandbox));
}

// The process may read the file whatever its mode bits say (tests run as
// root too), so a directory stands at the path instead.
TEST_P(PropertyFile, UnreadableFileMeansDebugOff) {
    Sandbox sandbox;
    fs::remove(sandbox.properties());
    fs::create_directory(sandbox.properties());
    EXPECT_FALSE(debug_mode_after(GetParam(), sandbox));
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, PropertyFile, ::testing::ValuesIn(zubcal::kAllPluginKinds),
                         [](const auto &info) {
                             return std::string(zubcal::plugin_info(info.param).shortName);
                         });

}  // namespace
