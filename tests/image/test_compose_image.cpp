// compose_image -> decode round trips every field of both image kinds; bad
// descriptions are refused naming the field, before an oversized map is
// built.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/text/decode_json.h>
#include <zub_cal_host/text/record_json.h>

#include <nlohmann/json.hpp>

#include "plugin_sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC predefines a macro under AddressSanitizer, clang answers through __has_feature. Both
// branches set the same name, which makes the oversized-map test skip itself.
#define ZUB_CAL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The call to __has_feature needs an #if of its own: a compiler without it could not parse the
// call, even behind a defined() test in the same condition.
#define ZUB_CAL_TEST_ASAN 1
#endif
#endif

namespace {

using zubcal::Json;

// Channel c entry e = 1000c + e + offset: every entry distinct.
Json channels(int offset) {
    Json out = Json::array();
    for (int c = 0; c < 4; ++c) {
        Json ch = Json::array();
        // The largest entry used is 3000 + 220 + 5 = 3225, which fits 16 bits and converts to
        // float exactly, so gains can be compared with ASSERT_EQ.
        for (int e = 0; e < 221; ++e) ch.push_back(1000 * c + e + offset);
        out.push_back(ch);
    }
    return out;
}

// The longest run used, 48 entries from 60000, ends at 60000 + 7 * 47 = 60329: still a 16-bit
// value, but above 32767, so reading the map as signed would show.
Json sequence(int count, int first) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i) out.push_back(first + 7 * i);
    return out;
}

// Values that could be mixed up differ, so that a swap shows: map width 4 against height 3, left
// entries 300 to 377 against right entries 900 to 977, version 0x0102 with two unlike bytes.
TEST(ComposeRoundTrip, EveryEepromField) {
    const Json description = {
        {"kind", "dw"},
        {"mnf",
         {{"tableRevision", "0xab"},
          {"partNumber", "3L6Z0917"},
          {"actuatorId", "0x32"},
          {"lensId", 0xD8},
          {"integrator", "QT"},
          {"factoryId", "VN"},
          {"manufactureLine", 12},
          {"manufactureDate", {{"year", 23}, {"month", 12}, {"day", 31}}},
          {"serialNumber", "00112233445566778899aabbccddeeff"}}},
        {"af", {{"infPos", 1}, {"macroPos", 1023}}},
        {"wb",
         {{"limits",
           {{"rOverGMin", 0.125}, {"rOverGMax", 0.1}, {"bOverGMin", 0.03}, {"bOverGMax", 0.2}}},
          {"golden", {{"rOverG", 0.5}, {"bOverG", 0.625}, {"grOverGb", 1.0}}},
          {"unit", {{"rOverG", 0.375}, {"bOverG", 0.75}, {"grOverGb", 1.5}}}}},
        {"lsc", {{"channels", channels(5)}}},
        {"pdaf",
         {{"dccCalMode", 2},
          {"gainCalMode", 3},
          {"orientation", 1},
          {"version", 0x0102},
          {"gainMap",
           {{"width", 4},
            {"height", 3},
            {"left", sequence(12, 300)},
            {"right", sequence(12, 900)}}},
          {"dcc", {{"factor", 4321}, {"width", 6}, {"height", 8}, {"map", sequence(48, 60000)}}}}},
    };
    zubcal::test::Sandbox sandbox;
    const zubcal::DecodeResult r = zubcal::decode_image(zubcal::compose_image(description));
    // ASSERT, not EXPECT, because the checks below dereference the decoded records. On failure the
    // whole decode result is printed as JSON.
    ASSERT_TRUE(r.allOk()) << zubcal::decode_json(r).dump(1);
    // The description holds stored codes, the record holds what they decode to: "QT" becomes
    // "Qtech", 0x32 "FMA01", 0xD8 "AAC 1350", and the part number gains the prefix "SC".
    EXPECT_EQ(zubcal::record_json(*r.mnf), Json::parse(R"({
        "integrator": "Qtech", "serialNumber": "00112233445566778899aabbccddeeff",
        "reserved": "", "tableRevision": "0xab", "partNumber": "SC3L6Z0917",
        "actuatorId": "FMA01", "lensId": "AAC 1350", "factoryId": "VN",
        "manufactureLine": "12", "manufactureDate": "2023/12/31"})"));
    // The two positions probe the ends of a 10-bit field kept as eight high bits in one byte and
    // two low bits at the top of the next: 1 sets just the lowest bit, 1023 sets all ten.
    EXPECT_EQ(r.af->infPos, 1);
    EXPECT_EQ(r.af->macroPos, 1023);
    // Unit R/G 0.375 sits exactly on its lower bound 0.5 - 0.125.
    EXPECT_EQ(r.wb->rOverG, 0.75f);
    // Each decoded ratio is unit over golden: here 0.75 / 0.625 = 1.2. The difference of 0.125
    // stays within bOverGMax, 0.2. As 1.2 has no exact binary form, the expected value must be a
    // float literal.
    EXPECT_EQ(r.wb->bOverG, 1.2f);
    EXPECT_EQ(r.wb->grOverGb, 1.5f);
    // The EEPROM plug-in hands each table over reversed.
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 221; ++i) {
            // Position 0 of table 2 must hold the last stored entry, 2000 + 220 + 5 = 2225. ASSERT
            // stops at the first mismatch instead of reporting up to 884 of them.
            ASSERT_EQ(r.lsc->gainTables[k][i], static_cast<float>(1000 * k + (220 - i) + 5));
        }
    }
    const Json pdaf = zubcal::record_json(*r.pdaf);
    EXPECT_EQ(pdaf["version"], 0x0102);
    EXPECT_EQ(pdaf["mapWidth"], 4);
    EXPECT_EQ(pdaf["mapHeight"], 3);
    EXPECT_EQ(pdaf["leftGainMap"], sequence(12, 300));
    EXPECT_EQ(pdaf["rightGainMap"], sequence(12, 900));
    EXPECT_EQ(pdaf["dccFactor"], 4321);
    EXPECT_EQ(pdaf["dccMap"], sequence(48, 60000));
    // The modes are logged, not stored.
    bool modesLogged = false;
    for (const auto &line : r.log) {
        modesLogged |= line.message.find(
                           "DCC cal mode: 0x2; Gain cal mode: 0x3; pdaf "
                           "orientation: 0x1") != std::string::npos;
    }
    EXPECT_TRUE(modesLogged);
    // The limits reach the image as thousandths.
    const zubcal::DwImageBuilder image(zubcal::compose_image(description));
    EXPECT_EQ(image.wbLimits().rOverGMin, 125);
    EXPECT_EQ(image.wbLimits().bOverGMax, 200);
}

TEST(ComposeRoundTrip, EveryOtpFieldOnTheChosenPages) {
    // The page gives no "flag", so its being chosen also checks the default one. The limits cannot
    // be picked freely: their 16-bit thousandths share bytes, so a maximum must start with the low
    // byte of its minimum, as 0.05 (0x0032) and 12.8 (0x3200) do.
    const Json page1 = {
        {"mnf",
         {{"tableRevision", 7},
          {"partNumber", "4H7Q"},
          {"lensId", "0x61"},
          {"integrator", "QT"},
          {"factoryId", "TW"},
          {"manufactureLine", 200},
          {"manufactureDate", {{"year", 5}, {"month", 3}, {"day", 9}}},
          {"serialNumber", "f0e1d2c3b4a59687"}}},
        {"wb",
         {{"limits",
           {{"rOverGMin", 0.05}, {"rOverGMax", 12.8}, {"bOverGMin", 0.03}, {"bOverGMax", 7.68}}},
          {"golden", {{"rOverG", 0.5}, {"bOverG", 0.625}, {"grOverGb", 1.0}}},
          {"unit", {{"rOverG", 0.75}, {"bOverG", 0.625}, {"grOverGb", 0.5}}}}},
    };
    const Json description = {
        {"kind", "otp"},
        {"infoPages", {{{"flag", 0}}, page1}},
        {"lscPages",
         {{{"flag", "0x40"}, {"crc", {{"lsc", 1}}}},
          {{"flag", 1}},
          {{"lsc", {{"channels", channels(0)}}}}}},
    };
    zubcal::test::Sandbox sandbox;
    const auto bytes = zubcal::compose_image(description);
    const zubcal::DecodeResult r = zubcal::decode_image(bytes);
    ASSERT_TRUE(r.allOk()) << zubcal::decode_json(r).dump(1);
    EXPECT_EQ(zubcal::record_json(*r.mnf), Json::parse(R"({
        "integrator": "Qtech", "serialNumber": "f0e1d2c3b4a59687", "reserved": "",
        "tableRevision": "0x7", "partNumber": "SC4H7Q", "actuatorId": "",
        "lensId": "AAC 054012A02-11-X3", "factoryId": "TW", "manufactureLine": "200",
        "manufactureDate": "205/3/9"})"));
    EXPECT_EQ(r.wb->rOverG, 1.5f);
    EXPECT_EQ(r.wb->bOverG, 1.0f);
    EXPECT_EQ(r.wb->grOverGb, 0.5f);
    // Lens-shading page 0 has a broken reference, page 1 a wrong flag: page 2
    // is chosen, and the OTP plug-in keeps the stored order.
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 221; ++i) {
            ASSERT_EQ(r.lsc->gainTables[k][i], static_cast<float>(1000 * k + i));
        }
    }
    // Information page 1 starts at 238 and its limits at byte 34 of the page. Four big-endian
    // values overlap in five bytes: 0x0032 in bytes 0-1, 0x3200 in 1-2, 0x001E in 2-3 and 0x1E00
    // in 3-4.
    const std::span<const uint8_t> limits(bytes.data() + 238 + 34, 5);
    EXPECT_EQ(std::vector<uint8_t>(limits.begin(), limits.end()),
              (std::vector<uint8_t>{0x00, 0x32, 0x00, 0x1e, 0x00}));
}

TEST(Compose, BadDescriptionsAreRefusedNamingTheField) {
    const Json good = Json::parse(R"({"kind": "dw"})");
    // The pointer is the JSON pointer the error must carry; an empty one means the description as
    // a whole, as when "kind" is missing or the top level is an array. Many cases sit just past a
    // bound: 1024 needs an eleventh bit, "123456789" is one character too long, and 0x10000 does
    // not fit a 16-bit reference.
    struct Case {
        const char *description;
        const char *pointer;
    } cases[] = {
        {R"({"kind": "dw", "colour": 1})", "/colour"},
        {R"({"kind": "dw", "mnf": {"serial": "00"}})", "/mnf/serial"},
        {R"({"kind": "dw", "af": {"infPos": 1024}})", "/af/infPos"},
        {R"({"kind": "dw", "af": {"infPos": -1}})", "/af/infPos"},
        {R"({"kind": "dw", "wb": {"golden": {"rOverG": 4.5}}})", "/wb/golden/rOverG"},
        {R"({"kind": "dw", "wb": {"limits": {"bOverGMax": 0.3}}})", "/wb/limits/bOverGMax"},
        {R"({"kind": "dw", "mnf": {"partNumber": 12}})", "/mnf/partNumber"},
        {R"({"kind": "dw", "mnf": {"partNumber": "123456789"}})", "/mnf/partNumber"},
        {R"({"kind": "dw", "mnf": {"integrator": "S"}})", "/mnf/integrator"},
        {R"({"kind": "dw", "mnf": {"serialNumber": "0011"}})", "/mnf/serialNumber"},
        {R"({"kind": "dw", "mnf": {"lensId": "0x100"}})", "/mnf/lensId"},
        {R"({"kind": "dw", "mnf": {"manufactureDate": {"year": 24}}})", "/mnf/manufactureDate"},
        {R"({"kind": "dw", "lsc": {"radial": {"centre": [1,2,3,4], "corner": [1,2,70000,4]}}})",
         "/lsc/radial/corner/2"},
        {R"({"kind": "dw", "lsc": {"channels": [[1]]}})", "/lsc/channels"},
        {R"({"kind": "dw", "pdaf": {"gainMap": {"width": 2, "height": 2, "left": [1,2,3]}}})",
         "/pdaf/gainMap/left"},
        {R"({"kind": "dw", "pdaf": {"gainMap": {"width": 30, "height": 30}}})", "/pdaf/gainMap"},
        {R"({"kind": "dw", "pdaf": {"dcc": {"width": 50, "height": 1, "map": [0]}}})",
         "/pdaf/dcc/map"},
        {R"({"kind": "dw", "crc": {"lsc": "0x10000"}})", "/crc/lsc"},
        {R"({"kind": "dw", "crc": {"lscx": 1}})", "/crc/lscx"},
        {R"({"kind": "dw", "crc": {"mnf": "seal"}})", "/crc/mnf"},
        {R"({"kind": "dw", "mnf": {"partNumber": {"hex": "001122334455667788"}}})",
         "/mnf/partNumber/hex"},
        {R"({"kind": "dw", "mnf": {"integrator": {"text": "SU"}}})", "/mnf/integrator/text"},
        {R"({"kind": "dw", "pdaf": {"gainMap": {"width": 1, "height": 1, "left": [1],
             "headerOnly": true}}})",
         "/pdaf/gainMap/headerOnly"},
        {R"({"kind": "dw", "bytes": [{"offset": 5350, "hex": "0000"}]})", "/bytes/0"},
        {R"({"kind": "otp", "bytes": [{"offset": 1, "hex": "00", "fill": 1, "length": 1}]})",
         "/bytes/0"},
        {R"({"kind": "otp", "bytes": [{"offset": 1, "fill": 1}]})", "/bytes/0"},
        {R"({"kind": "otp", "infoPages": [{}, {}, {}, {}]})", "/infoPages"},
        {R"({"kind": "otp", "infoPages": [{}, {"mnf": {"actuatorId": 1}}]})",
         "/infoPages/1/mnf/actuatorId"},
        {R"({"kind": "otp", "infoPages": [{"wb": {"limits": {"rOverGMin": 0.05, "rOverGMax": 0.05}}}]})",
         "/infoPages/0/wb/limits"},
        {R"({"kind": "otp", "lscPages": [{"flag": "0x4g"}]})", "/lscPages/0/flag"},
        {R"({"kind": "eeprom"})", "/kind"},
        {R"({"af": {}})", ""},
        {R"([1, 2])", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        try {
            zubcal::compose_image(Json::parse(c.description));
            // Recorded without leaving the loop, so one accepted description does not hide the
            // results of the later cases.
            ADD_FAILURE() << "accepted";
        } catch (const zubcal::DescriptionError &e) {
            EXPECT_EQ(e.pointer(), c.pointer) << e.what();
        }
    }
    // With nothing but "kind" given, the remaining fields take defaults. This shows that the cases
    // above are refused for the field they name, not for what they leave out.
    EXPECT_NO_THROW(zubcal::compose_image(good));
}

// "kind" takes a short name only, not the plug-in's file name, and its
// refusals list the short names.
TEST(Compose, KindIsAShortName) {
    // The full text of what() is compared, so it includes the pointer and a colon in front. The
    // root, an empty string in pointer(), is printed there as "/".
    const struct {
        const char *description;
        const char *message;
    } cases[] = {
        {R"({"kind": "eeprom"})", R"(/kind: "eeprom" is no image kind; expected "dw" or "otp")"},
        {R"({"kind": "zub_dw9763_s5k3l6_eeprom.so"})",
         R"(/kind: "zub_dw9763_s5k3l6_eeprom.so" is no image kind; expected "dw" or "otp")"},
        {R"({"af": {}})", R"(/: needs "kind": "dw" or "otp")"},
    };
    for (const auto &c : cases) {
        try {
            zubcal::compose_image(Json::parse(c.description));
            ADD_FAILURE() << c.description << " accepted";
        } catch (const zubcal::DescriptionError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Map sizes run to 65535 x 65535 (2^32 entries, 8 GiB as 16-bit values):
// the reader must refuse a map that cannot end inside the image before it
// builds one. The descriptions are composed in a child whose data segment is
// capped, so building such a map fails the child.
TEST(Compose, OversizedMapsAreRefusedBeforeTheyAreBuilt) {
#ifdef ZUB_CAL_TEST_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a capped data segment";
#endif
    // 65535 * 65535 is 4294836225 entries, which overflows a signed 32-bit int, and twice that in
    // bytes overflows an unsigned one. The size check therefore needs wider arithmetic. The cases
    // cover a map with no entries given and maps filled by "radial".
    struct Case {
        const char *description;
        const char *pointer;
    } cases[] = {
        {R"({"kind": "dw", "pdaf": {"gainMap": {"width": 65535, "height": 65535}}})",
         "/pdaf/gainMap"},
        {R"({"kind": "dw", "pdaf": {"gainMap": {"width": 65535, "height": 65535,
             "left": {"radial": {"centre": 1, "corner": 2}}}}})",
         "/pdaf/gainMap"},
        {R"({"kind": "dw", "pdaf": {"dcc": {"width": 65535, "height": 65535,
             "map": {"radial": {"centre": 1, "corner": 2}}}}})",
         "/pdaf/dcc/map"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        // Parsed before the fork, so that the child does little more than compose under the cap.
        const Json description = Json::parse(c.description);
        // A process per case keeps the cap out of the test runner: it ends with the child, whereas
        // a lowered hard limit cannot be raised again without privilege.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // 256 MiB as both soft and hard limit, a 32nd of the 8 GiB such a map would take.
            const rlimit cap{256u << 20, 256u << 20};
            setrlimit(RLIMIT_DATA, &cap);
            try {
                zubcal::compose_image(description);
                // _exit leaves at once, without running exit handlers or flushing output buffers
                // copied from the parent. The exit code is the child's sole report.
                _exit(1);  // accepted
            } catch (const zubcal::DescriptionError &e) {
                _exit(e.pointer() == c.pointer ? 0 : 2);
            } catch (const std::bad_alloc &) {
                _exit(3);
            } catch (...) {
                // No exception may leave this block: the test framework could catch it in the
                // child, which would then carry on with the remaining tests as a second runner.
                _exit(4);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An exit code exists just for a normal exit, so a child killed by a signal has to be
        // sorted out before WEXITSTATUS is read.
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: accepted, 2: refused at another field, 3: out of memory, 4: another exception";
    }
}

}  // namespace
