// Manufacturing information from the chosen information page: byte
// positions, the lens and integrator tables, a record that is never cleared,
// and the image dump in debug mode.
#include <array>
#include <filesystem>

#include "otp_harness.h"

namespace otp_test {
namespace {

constexpr char kMnf[] = "s5k4h7_otp_format_mnf_data";
constexpr char kDump[] = "s5k4h7_eeprom_dump_bin";
constexpr char kDumpName[] = "zub_s5k4h7_otp_cali_dump.bin";

// What a successful call leaves in a record that held `before`: each written
// field gets its text and NUL, every other byte is kept.
MnfData after_texts(const MnfData &before, const char *integrator, const char *serial,
                    const char *revision, const char *part, const char *lens, const char *factory,
                    const char *lineText, const char *date) {
    MnfData r = before;
    auto put = [](char *field, const char *text) {
        std::memcpy(field, text, std::strlen(text) + 1);
    };
    put(r.integrator, integrator);
    put(r.serialNumber, serial);
    put(r.tableRevision, revision);
    put(r.partNumber, part);
    put(r.lensId, lens);
    put(r.factoryId, factory);
    put(r.manufactureLine, lineText);
    put(r.manufactureDate, date);
    return r;
}

// Information page 1 chosen (page 0 sealed but unflagged); the fields set
// by absolute image offsets so that the page arithmetic is checked too.
TEST(OtpMnfData, DecodesPage1AndKeepsUnwrittenBytes) {
    OtpImageBuilder b = OtpImageBuilder::example();
    b.setInfoFlag(0, 0x00)
        .setInfoFlag(1, kOtpValidFlag)
        .setPartNumber(1, "4H7B9Z01")
        .setIntegrator(1, "HO")
        .setFactoryId(1, "CQ")
        .setManufactureLine(1, 200)
        .setManufactureDate(1, 5, 3, 9);
    const std::span<uint8_t> image = b.bytes();
    image[239] = 0xab;  // table revision
    image[251] = 0x28;  // lens id
    for (size_t i = 0; i < 8; ++i) image[260 + i] = static_cast<uint8_t>(0xf0 + i);  // serial
    for (size_t notDecoded : {240, 241, 250, 268}) image[notDecoded] = 0x77;
    b.seal();

    OtpPlugin p;
    const MnfData before = filled<MnfData>(0x5A);
    MnfData out = before;
    const auto lines = p.mnf(b.image(), &out);

    EXPECT_EQ(lines, (std::vector<std::string>{info_search_line(b.image(), 0),
                                               info_search_line(b.image(), 1),
                                               line('I', kMnf, "serialNumber=f0f1f2f3f4f5f6f7")}));
    const MnfData expected = after_texts(before, "Holitech", "f0f1f2f3f4f5f6f7", "0xab",
                                         "SC4H7B9Z01", "Sunny 38106A-400", "CQ", "200", "205/3/9");
    EXPECT_EQ(bytes_of(out), bytes_of(expected)) << "actuatorId, reserved and the bytes behind "
                                                    "each text keep their contents";
    EXPECT_EQ(p.status().mnfStatus, OK);
}

// Single-byte texts: a NUL in the part number or factory id ends the text;
// the year prints after "20" without a leading zero.
TEST(OtpMnfData, FormatsBytesAsTheyAre) {
    const std::array<uint8_t, 8> serial = {0, 0, 0, 0, 0, 0, 0, 0x0a};
    OtpImageBuilder b = OtpImageBuilder::example();
    b.setTableRevision(0, 5)
        .setPartNumber(0, "4H7")
        .setFactoryId(0, std::string_view("\0X", 2))
        .setManufactureLine(0, 0)
        .setManufactureDate(0, 24, 12, 31)
        .setSerialNumber(0, serial)
        .seal();
    OtpPlugin p;
    MnfData out = filled<MnfData>(0);
    p.mnf(b.image(), &out);
    EXPECT_STREQ(out.tableRevision, "0x5");
    EXPECT_STREQ(out.partNumber, "SC4H7");
    EXPECT_STREQ(out.factoryId, "");
    EXPECT_STREQ(out.manufactureLine, "0");
    EXPECT_STREQ(out.manufactureDate, "2024/12/31");
    EXPECT_STREQ(out.serialNumber, "000000000000000a");
}

struct NameCase {
    uint8_t first, second;  // lens: second unused
    const char *text;
};

// The lens table, and its neighbours that are not in it.
const NameCase kLensCases[] = {
    {0x20, 0, "Sunny 3557A"},
    {0x21, 0, "Sunny 3557C"},
    {0x28, 0, "Sunny 38106A-400"},
    {0x40, 0, "Largan 60025B"},
    {0x41, 0, "Largan 60097A"},
    {0x60, 0, "AAC 054012A02"},
    {0x61, 0, "AAC 054012A02-11-X3"},
    {0xA0, 0, "XA-0856A"},
    {0x22, 0, nullptr},
    {0x27, 0, nullptr},
    {0x29, 0, nullptr},
    {0x3F, 0, nullptr},
    {0x00, 0, nullptr},
    {0xFF, 0, nullptr},
};

// Both characters must match; 'S' 'E' is in the EEPROM module's table only.
const NameCase kIntegratorCases[] = {
    {'H', 'O', "Holitech"}, {'O', 'F', "OFilm"}, {'Q', 'T', "Qtech"}, {'S', 'U', "Sunny"},
    {'S', 'E', nullptr},    {'U', 'S', nullptr}, {'H', 'X', nullptr}, {0, 0, nullptr},
};

TEST(OtpMnfData, LensAndIntegratorTables) {
    // Once page 0 is chosen, each image is read from page 0 without a search.
    OtpPlugin p;
    MnfData first{};
    p.mnf(OtpImageBuilder::example().image(), &first);
    for (const NameCase &lens : kLensCases) {
        SCOPED_TRACE("lens 0x" + std::to_string(lens.first));
        OtpImageBuilder b = OtpImageBuilder::example();
        b.setLensId(0, lens.first).seal();
        MnfData out{};
        const auto lines = p.mnf(b.image(), &out);
        EXPECT_STREQ(out.lensId, lens.text != nullptr ? lens.text : "Unknown");
        std::vector<std::string> expected;
        if (lens.text == nullptr) expected.push_back(line('W', kMnf, "unknown lens_id"));
        expected.push_back(line('I', kMnf, "serialNumber=0123456789abcdef"));
        EXPECT_EQ(lines, expected);
    }
    for (const NameCase &integrator : kIntegratorCases) {
        SCOPED_TRACE(std::string("integrator ") + char(integrator.first) + char(integrator.second));
        OtpImageBuilder b = OtpImageBuilder::example();
        const char code[] = {static_cast<char>(integrator.first),
                             static_cast<char>(integrator.second)};
        b.setIntegrator(0, std::string_view(code, 2)).seal();
        MnfData out{};
        const auto lines = p.mnf(b.image(), &out);
        EXPECT_STREQ(out.integrator, integrator.text != nullptr ? integrator.text : "Unknown");
        std::vector<std::string> expected;
        if (integrator.text == nullptr)
            expected.push_back(line('W', kMnf, "unknown manufacturer_id"));
        expected.push_back(line('I', kMnf, "serialNumber=0123456789abcdef"));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(p.status().mnfStatus, OK);
    }
}

// A failing call leaves a record from an earlier success exactly as it was.
TEST(OtpMnfData, FailureKeepsThePreviousRecord) {
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    OtpPlugin p;
    MnfData out = filled<MnfData>(0x5A);
    p.mnf(good, &out);
    const std::vector<uint8_t> decoded = bytes_of(out);

    const std::vector<uint8_t> longImage = [&] {
        auto v = good;
        v.push_back(0);
        return v;
    }();
    EXPECT_EQ(p.mnf(longImage, &out), std::vector<std::string>{size_line(6028)});
    EXPECT_EQ(bytes_of(out), decoded);
    EXPECT_EQ(p.status().mnfStatus, UNKNOWN_FAILURE);

    EXPECT_EQ(p.mnf(good, &out).back(), line('I', kMnf, "serialNumber=0123456789abcdef"));
    EXPECT_EQ(p.status().mnfStatus, OK);
}

TEST(OtpMnfDump, DebugModeDumpsTheImageAfterAValidPage) {
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    OtpPlugin p;
    p.setDebug("1");
    MnfData out{};
    const auto lines = p.mnf(good, &out);
    const std::string path = std::string("/data/vendor/camera/") + kDumpName;
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  info_search_line(good, 0), line('I', kDump, "start writing file"),
                  line('I', kDump, " Writing to " + path), line('I', kDump, " end writing file"),
                  line('I', kMnf, "serialNumber=0123456789abcdef")}));
    EXPECT_EQ(zubcal::test::read_bytes(p.sandbox().dumpFile(kDumpName)), good);
    EXPECT_EQ(p.sandbox().dumpFiles(), std::vector<std::string>{kDumpName});

    // Every call dumps again, the image it is given.
    std::filesystem::remove(p.sandbox().dumpFile(kDumpName));
    OtpImageBuilder second = OtpImageBuilder::example();
    second.setLensId(2, 0x33);  // outside the chosen page: changes no CRC the call tests
    p.mnf(second.image(), &out);
    EXPECT_EQ(zubcal::test::read_bytes(p.sandbox().dumpFile(kDumpName)), second.image());
}

TEST(OtpMnfDump, NoDumpWithoutValidPageOrDebugMode) {
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    OtpImageBuilder unflagged = OtpImageBuilder::example();
    unflagged.setInfoFlag(0, 0).seal();
    {
        OtpPlugin p;
        p.setDebug("1");
        MnfData out{};
        p.mnf(unflagged.image(), &out);
        p.mnf(good, &out);  // still no valid page for this load
        EXPECT_TRUE(p.sandbox().dumpFiles().empty());
        EXPECT_EQ(p.status().mnfStatus, CRC_FAILURE);
    }
    {
        OtpPlugin p;
        MnfData out{};
        const auto lines = p.mnf(good, &out);
        EXPECT_TRUE(lines.size() == 2 &&
                    lines[1] == line('I', kMnf, "serialNumber=0123456789abcdef"));
        EXPECT_TRUE(p.sandbox().dumpFiles().empty());
    }
}

// A dump that cannot be written is reported and changes nothing else.
TEST(OtpMnfDump, MissingDirectoryIsReportedAndDecodingGoesOn) {
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    OtpPlugin p;
    p.setDebug("1");
    std::filesystem::remove_all(p.sandbox().dumpDir());
    MnfData out{};
    const auto lines = p.mnf(good, &out);
    const std::string path = std::string("/data/vendor/camera/") + kDumpName;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], line('E', kDump, "Cannot open file name: " + path));
    EXPECT_EQ(lines[3], line('I', kDump, " end writing file"));
    EXPECT_STREQ(out.serialNumber, "0123456789abcdef");
    EXPECT_EQ(p.status().mnfStatus, OK);
}

}  // namespace
}  // namespace otp_test
