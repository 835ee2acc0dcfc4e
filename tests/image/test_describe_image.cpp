// describe_image -> compose_image gives every image back byte for byte:
// samples, damaged and random images; the description reads as fields by
// name, and an edited description composes to an image the plug-in accepts.
#include <gtest/gtest.h>
#include <zub_cal_host/image/image_describe.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/decode.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "plugin_sandbox.h"

namespace {

using zubcal::Json;
using zubcal::PluginKind;
using zubcal::test::read_bytes;

// A sample image, composed by the build from its description.
std::filesystem::path sample_image(const std::string &name) {
    return std::filesystem::path(ZUB_CAL_SAMPLE_DIR) / (name + ".bin");
}

constexpr auto kKinds = zubcal::kAllPluginKinds;
// Names without ".bin", which sample_image adds. The kind is not listed, because the sample test
// finds it from the file size.
const char *const kSamples[] = {"dw_good", "dw_wb_off_limits", "dw_lsc_crc_broken", "otp_good",
                                "otp_no_valid_page"};

// The kind is used for describing alone. compose_image gets nothing but the description, so that
// has to name its own kind.
std::vector<uint8_t> round_trip(const std::vector<uint8_t> &image, PluginKind kind) {
    return zubcal::compose_image(zubcal::describe_image(image, kind_ops(kind).image));
}

TEST(Describe, SamplesComposeBackByteForByte) {
    for (const char *name : kSamples) {
        SCOPED_TRACE(name);
        const auto image = read_bytes(sample_image(name));
        EXPECT_EQ(round_trip(image, *zubcal::plugin_for_image_size(image.size())), image);
    }
}

TEST(Describe, RandomBytesComposeBackByteForByte) {
    // The fixed seed makes a failing image number repeatable with the same standard library. One
    // generator serves all kinds, so the images of a later kind depend on how many bytes were
    // drawn for the earlier ones.
    std::mt19937 random(19);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const PluginKind kind : kKinds) {
        std::vector<uint8_t> image(zubcal::plugin_info(kind).imageSize);
        for (int i = 0; i < 1000; ++i) {
            for (auto &b : image) b = static_cast<uint8_t>(byte(random));
            ASSERT_EQ(round_trip(image, kind), image) << "image " << i;
        }
    }
}

// Damage that the plain field forms cannot say, each in the form that
// says it, and the image back.
TEST(Describe, DamageIsSaidInTheFormsThatHoldIt) {
    using zubcal::DwImageBuilder;
    // Most changes take their argument by value and still alter the builder, so they rely on
    // bytes() handing out a view and not a copy of the data. Without reseal the old references
    // stay, so a change inside a block leaves its reference stale; with it they are computed anew.
    const auto dw = [](auto change, bool reseal = false) {
        DwImageBuilder b = DwImageBuilder::example();
        change(b.bytes());
        return reseal ? b.seal().image() : b.image();
    };
    char brokenWb[8];
    // The text takes 6 characters and a terminator, 7 of the 8 bytes. The mask is 0x5A00 because
    // the case below flips byte 108, the high byte of a reference stored high byte first.
    std::snprintf(brokenWb, sizeof brokenWb, "0x%04x",
                  DwImageBuilder::example().storedReference(zubcal::DwBlockId::Wb) ^ 0x5A00);
    const struct {
        const char *name;
        std::vector<uint8_t> image;
        const char *pointer;
        Json expected;
    } cases[] = {
        {"part number not text",
         dw([](auto b) { b[zubcal::kDwPartNumberOffset + 1] = 0x80; }),
         "/mnf/partNumber",
         {{"hex", "3380364130303031"}}},
        {"integrator with a 0 byte",
         dw([](auto b) { b[zubcal::kDwIntegratorOffset] = 0; }),
         "/mnf/integrator",
         {{"hex", "0055"}}},
        {"part number without terminator", dw([](auto b) {
             // Fills all eight bytes, leaving no 0 to end the text. The full width is still plain
             // text, so the expected form is a string and not hex.
             for (size_t i = 0; i < 8; ++i) b[zubcal::kDwPartNumberOffset + i] = 'Z';
         }),
         "/mnf/partNumber", "ZZZZZZZZ"},
        {"gain map past the image", dw([](auto b) { b[zubcal::kDwGainMapSizeOffset] = 0x01; }),
         "/pdaf/gainMap/headerOnly", true},
        {"broken reference kept", dw([](auto b) { b[108] ^= 0x5A; }), "/crc/wb", brokenWb},
        {"intact reference sealed", dw([](auto) {}), "/crc/wb", "sealed"},
        // Bits no field holds, under a reference that holds for them.
        {"spare auto-focus bits sealed", dw([](auto b) { b[40] |= 0x15; }, true), "/crc/af",
         "sealed"},
        {"erased gap as a fill",
         dw([](auto b) {
             std::fill(b.begin() + zubcal::kDwUnreadFirst,
                       b.begin() + zubcal::kDwUnreadFirst + zubcal::kDwUnreadLength, 0xFF);
         }),
         "/bytes/0",
         {{"offset", 110}, {"length", 2472}, {"fill", "0xff"}}},
        {"garbage in the gap as hex",
         dw([](auto b) {
             // Two changed bytes with two zeros between them come back as one entry: 12 00 00 34
             // from offset 200.
             b[200] = 0x12;
             b[203] = 0x34;
         }),
         "/bytes/0",
         {{"offset", 200}, {"hex", "12000034"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json d = zubcal::describe_image(c.image, kind_ops(PluginKind::Dw9763S5k3l6).image);
        // The null default turns a missing field into a failed comparison instead of an exception,
        // so the later cases still run.
        EXPECT_EQ(d.value(Json::json_pointer(c.pointer), Json()), c.expected) << d.dump();
        EXPECT_EQ(zubcal::compose_image(d), c.image);
    }
}

TEST(Describe, ReadsAsTheFieldsOfTheImage) {
    const Json dw = zubcal::describe_image(read_bytes(sample_image("dw_lsc_crc_broken")),
                                           kind_ops(PluginKind::Dw9763S5k3l6).image);
    EXPECT_EQ(dw["mnf"]["partNumber"], "3L6A0102");
    EXPECT_EQ(dw["mnf"]["actuatorId"], "0x30");
    EXPECT_EQ(dw["mnf"]["manufactureDate"], Json::parse(R"({"year": 24, "month": 5, "day": 17})"));
    EXPECT_EQ(dw["af"], Json::parse(R"({"infPos": 312, "macroPos": 684})"));
    EXPECT_EQ(dw["wb"]["golden"]["rOverG"], 0.5625);
    // Compared as doubles without tolerance, so the thousandths in the image must turn into
    // exactly the double that 0.04 is written for.
    EXPECT_EQ(dw["wb"]["limits"]["bOverGMin"], 0.04);
    EXPECT_EQ(dw["crc"]["lsc"], "0xdead");
    EXPECT_EQ(dw["crc"]["mnf"], "sealed");
    // The message may index "bytes" on a const object, which requires the key to exist, because it
    // is evaluated just when the check fails, that is, when the key is there.
    EXPECT_FALSE(dw.contains("bytes")) << dw["bytes"];

    const Json otp = zubcal::describe_image(read_bytes(sample_image("otp_good")),
                                            kind_ops(PluginKind::S5k4h7Otp).image);
    EXPECT_EQ(otp["infoPages"][0]["flag"], "0x00");
    EXPECT_EQ(otp["infoPages"][1]["flag"], "0x40");
    EXPECT_EQ(otp["infoPages"][1]["mnf"]["integrator"], "HO");
    // Limits are given as their five raw bytes here, not as four fractions. 50 and 30 are the low
    // bytes of the minimums 0.05 and 0.03 in thousandths.
    EXPECT_EQ(otp["infoPages"][1]["wb"]["limitBytes"], Json::parse("[0, 50, 0, 30, 0]"));
}

// The calibration engineer's edit: a changed field in an intact block is
// sealed afresh, a broken reference elsewhere stays broken.
TEST(Describe, AnEditedDescriptionIsSealedWhereTheImageWas) {
    Json d = zubcal::describe_image(read_bytes(sample_image("dw_lsc_crc_broken")),
                                    kind_ops(PluginKind::Dw9763S5k3l6).image);
    // The "sealed" entry for this block makes compose_image compute its reference over the new
    // value. The lens-shading reference is a literal, 0xdead, and is written as it stands, which
    // is why allOk() is not expected below.
    d["af"]["infPos"] = 300;
    zubcal::test::Sandbox sandbox;
    const zubcal::DecodeResult r = zubcal::decode_image(zubcal::compose_image(d));
    EXPECT_EQ(zubcal::status_name(r.status.afStatus), "OK");
    EXPECT_EQ(r.af->infPos, 300);
    EXPECT_EQ(zubcal::status_name(r.status.lsStatus), "CRC_FAILURE");
}

}  // namespace
