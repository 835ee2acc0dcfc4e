// Manufacturing information: the tables, the text formats, and the files
// written before the CRC test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "dw_test_support.h"

namespace zubcal::test::dw {
namespace {

using Manufacturing = DwPlugin;

// Writes `text` (which may hold NUL bytes) and a final NUL into `field`, as
// bounded formatting leaves it.
void put(char (&field)[MNF_FIELD_SIZE], std::string_view text) {
    // The zero fill supplies the final NUL and clears the tail, which matters because records are
    // compared as a whole. The length is not checked: `text` must be shorter than the field.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size());
}

// The record that good_builder()'s image decodes to; cases start from it and change single fields.
// The serial number is 16 bytes as lowercase hex, the part number is "SC" before the 8 stored
// characters, and the date is "20" before the year number, here 24.
MnfData good_record() {
    MnfData r{};
    put(r.integrator, "Sunny");
    put(r.serialNumber, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    put(r.tableRevision, "0x11");
    put(r.partNumber, "SC3L6A0001");
    put(r.actuatorId, "Dongwoo");
    put(r.lensId, "Largan 50281A3");
    put(r.factoryId, "CN");
    put(r.manufactureLine, "7");
    put(r.manufactureDate, "2024/6/15");
    return r;
}

std::vector<Line> success_lines(const std::vector<uint8_t> &image, std::vector<Line> warnings,
                                const std::string &serial = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf") {
    // The order is part of what is tested: serial dump, CRC line, warnings, then the serial
    // number, which is logged only after the CRC has passed.
    std::vector<Line> lines = dump_lines(kSerialFile);
    lines.push_back(crc_line(image, DwBlockId::Mnf));
    lines.insert(lines.end(), warnings.begin(), warnings.end());
    lines.push_back(info(kMnf, "serialNumber=" + serial));
    return lines;
}

// `set` edits the image and `expect` makes the matching edit to the expected record, so one loop
// can run cases that touch different fields.
struct MnfCase {
    const char *name;
    std::function<void(DwImageBuilder &)> set;
    std::function<void(MnfData &)> expect;  // changes from good_record()
    std::vector<Line> warnings = {};
};

TEST_F(Manufacturing, TablesAndFormats) {
    // Each helper returns two functions, one for the image and one for the record. They capture
    // plain pointers, which is fine for the string literals passed here because those live as long
    // as the program.
    const auto actuator = [](uint8_t id, const char *text) {
        return std::pair{[id](DwImageBuilder &b) { b.setActuatorId(id); },
                         [text](MnfData &r) { put(r.actuatorId, text); }};
    };
    const auto lens = [](uint8_t id, const char *text) {
        return std::pair{[id](DwImageBuilder &b) { b.setLensId(id); },
                         [text](MnfData &r) { put(r.lensId, text); }};
    };
    const auto integrator = [](const char *code, const char *text) {
        return std::pair{[code](DwImageBuilder &b) { b.setIntegrator(code); },
                         [text](MnfData &r) { put(r.integrator, text); }};
    };
    // `pair` is a template parameter because every lambda has a type of its own; building the
    // MnfCase turns both into std::function.
    const auto row = [](const char *name, auto pair, std::vector<Line> warnings = {}) {
        return MnfCase{name, pair.first, pair.second, std::move(warnings)};
    };
    // An id outside the tables is no failure: the text becomes "Unknown", one warning is logged
    // and the status stays OK. The actuator id is printed in hex without padding, so 0x00 gives
    // "0". The year is not padded either: 5 gives "205".
    const std::vector<MnfCase> cases = {
        row("actuator 0x30", actuator(0x30, "Dongwoo")),
        row("actuator 0x32", actuator(0x32, "FMA01")),
        row("actuator 0xFF", actuator(0xFF, "N/A")),
        row("actuator 0x31", actuator(0x31, "Unknown"), {warning(kMnf, "unknown actuator_id: 31")}),
        row("actuator 0x00", actuator(0x00, "Unknown"), {warning(kMnf, "unknown actuator_id: 0")}),
        row("lens 0x00", lens(0x00, "XuYe")),
        row("lens 0x20", lens(0x20, "Sunnys")),
        row("lens 0x42", lens(0x42, "Largan 50281A3")),
        row("lens 0x60", lens(0x60, "SEMCO")),
        row("lens 0x80", lens(0x80, "ZET")),
        row("lens 0xA0", lens(0xA0, "Genius")),
        row("lens 0xC0", lens(0xC0, "AAC")),
        row("lens 0xD8", lens(0xD8, "AAC 1350")),
        row("lens 0xE0", lens(0xE0, "Kolen")),
        row("lens 0x41", lens(0x41, "Unknown"), {warning(kMnf, "unknown lens_id")}),
        row("integrator OF", integrator("OF", "OFilm")),
        row("integrator QT", integrator("QT", "Qtech")),
        row("integrator SE", integrator("SE", "Semco")),
        row("integrator SU", integrator("SU", "Sunny")),
        row("integrator SX", integrator("SX", "Unknown"),
            {warning(kMnf, "unknown manufacturer_id")}),
        row("integrator OT", integrator("OT", "Unknown"),
            {warning(kMnf, "unknown manufacturer_id")}),
        {"revision 5", [](auto &b) { b.setTableRevision(5); },
         [](auto &r) { put(r.tableRevision, "0x5"); }},
        {"revision 171", [](auto &b) { b.setTableRevision(171); },
         [](auto &r) { put(r.tableRevision, "0xab"); }},
        {"date 5/3/9", [](auto &b) { b.setManufactureDate(5, 3, 9); },
         [](auto &r) { put(r.manufactureDate, "205/3/9"); }},
        {"date 255/12/31", [](auto &b) { b.setManufactureDate(255, 12, 31); },
         [](auto &r) { put(r.manufactureDate, "20255/12/31"); }},
        {"line 0", [](auto &b) { b.setManufactureLine(0); },
         [](auto &r) { put(r.manufactureLine, "0"); }},
        {"line 255", [](auto &b) { b.setManufactureLine(255); },
         [](auto &r) { put(r.manufactureLine, "255"); }},
        {"part number with a 0 byte",
         [](auto &b) {
             // The length has to be given. Built from the bare literal, the view would end at the
             // NUL and hold 3 characters instead of 8.
             b.setPartNumber({"3L6\0A001", 8});
         },
         [](auto &r) {
             // Ten characters: "SC" and the eight stored ones, with those behind the NUL still
             // copied.
             put(r.partNumber, {"SC3L6\0A001", 10});
         }},
        {"part number bytes as they are", [](auto &b) { b.setPartNumber("\xff\x01 %s\n__"); },
         [](auto &r) { put(r.partNumber, "SC\xff\x01 %s\n__"); }},
        {"factory id with a 0 byte",
         [](auto &b) {
             b.setFactoryId({"\0X", 2});
         },
         [](auto &r) {
             // As a C string this field looks empty, but the X behind the NUL must be there too,
             // and the comparison of the whole record sees it.
             put(r.factoryId, {"\0X", 2});
         }},
        {"bytes 1 and 2 are not decoded",
         [](auto &b) {
             // The CRC covers these bytes, so they pass only because the loop seals the image
             // again; the record and the lines stay as they were.
             b.bytes()[1] = 0x77;
             b.bytes()[2] = 0x88;
         },
         [](auto &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DwImageBuilder b = good_builder();
        c.set(b);
        // Sealing comes after the edit. Otherwise the reference would belong to the old bytes and
        // each changed case would end as a CRC failure.
        b.seal();
        MnfData record;
        const auto lines = decode(apis.format_mnf_data, b.image(), record);
        // Starting from the full good record also checks that the edit leaves the other fields
        // alone.
        MnfData expected = good_record();
        c.expect(expected);
        EXPECT_EQ(simplify(lines), success_lines(b.image(), c.warnings));
        EXPECT_TRUE(same_record(record, expected));
        EXPECT_EQ(status().mnfStatus, OK);
    }
}

TEST_F(Manufacturing, UnknownIdsWarnInFieldOrder) {
    DwImageBuilder b = good_builder();
    // All three ids are unknown at once. The warnings must come as actuator, lens, manufacturer,
    // and none of them stops the decode.
    b.setActuatorId(0xAB).setLensId(0x01).setIntegrator("ZZ").seal();
    MnfData record;
    const auto lines = decode(apis.format_mnf_data, b.image(), record);
    EXPECT_EQ(simplify(lines),
              success_lines(b.image(), {warning(kMnf, "unknown actuator_id: ab"),
                                        warning(kMnf, "unknown lens_id"),
                                        warning(kMnf, "unknown manufacturer_id")}));
    EXPECT_EQ(status().mnfStatus, OK);
}

// The mask keeps the permission bits and leaves out any marker value that the library defines
// beyond them.
std::filesystem::perms mode_of(const std::filesystem::path &file) {
    return std::filesystem::status(file).permissions() & std::filesystem::perms::mask;
}

constexpr auto kMode0644 = std::filesystem::perms(0644);

TEST_F(Manufacturing, SerialNumberFileIsWrittenEvenWhenTheCrcFails) {
    for (const bool intact : {true, false}) {
        SCOPED_TRACE(intact ? "intact" : "broken CRC");
        // Removes the file of the previous round, so the second round cannot pass on what the
        // first one wrote.
        std::filesystem::remove(sandbox.dumpFile(kSerialFile));
        DwImageBuilder b = good_builder();
        // Byte 5 is covered by the CRC but lies outside the serial number, so both rounds expect
        // the same file content.
        if (!intact) b.bytes()[5] ^= 0x40;
        MnfData record;
        decode(apis.format_mnf_data, b.image(), record);
        // Comparing the whole list also shows that no image dump was written beside it.
        EXPECT_EQ(sandbox.dumpFiles(), std::vector<std::string>{kSerialFile});
        // The file holds the 16 raw bytes 21 to 36, not the hex text that goes into the record.
        const std::vector<uint8_t> serial(b.image().begin() + 21, b.image().begin() + 37);
        EXPECT_EQ(read_bytes(sandbox.dumpFile(kSerialFile)), serial);
        EXPECT_EQ(mode_of(sandbox.dumpFile(kSerialFile)), kMode0644);
        EXPECT_EQ(status().mnfStatus, intact ? OK : CRC_FAILURE);
    }
}

TEST_F(Manufacturing, DebugModeDumpsTheImageFirst) {
    // The property is set before get_apis() fills the table that the decode below goes through.
    sandbox.setDebugProperty("1");
    plugin.get_apis(&apis);
    DwImageBuilder b = good_builder();
    b.bytes()[0] ^= 0x01;  // the dumps come before the CRC test
    MnfData record;
    const auto lines = decode(apis.format_mnf_data, b.image(), record);
    // The image dump comes first, then the serial number, and only then the CRC line and its
    // error.
    std::vector<Line> expected = dump_lines(kImageDumpFile);
    for (const auto &l : dump_lines(kSerialFile)) expected.push_back(l);
    expected.push_back(crc_line(b.image(), DwBlockId::Mnf));
    expected.push_back(error(kMnf, "Invalid CRC"));
    EXPECT_EQ(simplify(lines), expected);
    EXPECT_TRUE(all_zero(record));
    // The dump must hold the image as it was passed in, flipped bit included.
    EXPECT_EQ(read_bytes(sandbox.dumpFile(kImageDumpFile)), b.image());
    EXPECT_EQ(mode_of(sandbox.dumpFile(kImageDumpFile)), kMode0644);
    EXPECT_EQ(read_bytes(sandbox.dumpFile(kSerialFile)).size(), 16u);
}

TEST_F(Manufacturing, MissingDumpDirectoryChangesNothingButTheDumpLines) {
    sandbox.setDebugProperty("1");
    plugin.get_apis(&apis);
    // With the directory gone both files fail to open, while debug mode still asks for both.
    std::filesystem::remove_all(sandbox.dumpDir());
    const std::vector<uint8_t> image = good_image();
    MnfData record;
    const auto lines = decode(apis.format_mnf_data, image, record);
    std::vector<Line> expected;
    // A failed open still logs the start and end lines around the error, so each file gives three
    // lines.
    for (const char *file : {kImageDumpFile, kSerialFile}) {
        expected.push_back(info(kDump, " start writing file"));
        expected.push_back(
            error(kDump, std::string("Cannot open file name: /data/vendor/camera/") + file));
        expected.push_back(info(kDump, " end writing file"));
    }
    expected.push_back(crc_line(image, DwBlockId::Mnf));
    expected.push_back(info(kMnf, "serialNumber=a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
    EXPECT_EQ(simplify(lines), expected);
    // A failed dump must not reach the record or the status, and the directory must not be created
    // on the way.
    EXPECT_TRUE(same_record(record, good_record()));
    EXPECT_EQ(status().mnfStatus, OK);
    EXPECT_FALSE(std::filesystem::exists(sandbox.dumpDir()));
}

}  // namespace
}  // namespace zubcal::test::dw
