// Lens shading from the chosen lens-shading page: tables in stored order,
// one info line ahead of each entry, and a record that is never cleared.
#include "otp_harness.h"

namespace otp_test {
namespace {

constexpr char kLsc[] = "s5k4h7_otp_format_lsc";

std::string entry_line() { return line('I', kLsc, "LSC data, MIRROR OFF,  FLIP OFF !!!"); }

// Page 0 unflagged and holding other values, page 1 chosen with channel c
// entry e = 1000c + e; the first and last values set by image offset.
TEST(OtpLsc, DecodesPage1InStoredOrder) {
    OtpImageBuilder b = OtpImageBuilder::example();
    b.setLscFlag(0, 0x00).setLscFlag(1, kOtpValidFlag);
    for (size_t c = 0; c < 4; ++c) {
        for (size_t e = 0; e < 221; ++e) {
            b.setLscEntry(0, c, e, 7).setLscEntry(1, c, e, static_cast<uint16_t>(1000 * c + e));
        }
    }
    b.bytes()[2486] = 0x12;  // table 0 entry 0
    b.bytes()[2487] = 0x34;
    b.bytes()[4252] = 0xFF;  // table 3 entry 220
    b.bytes()[4253] = 0xFF;
    b.seal();

    OtpPlugin p;
    const LSCData before = filled<LSCData>(0xAA);
    LSCData out = before;
    const auto lines = p.lsc(b.image(), &out);

    std::vector<std::string> expected = {lsc_search_line(b.image(), 0),
                                         lsc_search_line(b.image(), 1)};
    expected.insert(expected.end(), 221, entry_line());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(p.status().lsStatus, OK);

    LSCData want = before;
    want.dataValid = 1;
    want.presetCode = 3;
    want.tableSize = 221;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 221; ++i) want.gainTables[k][i] = static_cast<float>(1000 * k + i);
    }
    want.gainTables[0][0] = 4660.0f;
    want.gainTables[3][220] = 65535.0f;
    EXPECT_EQ(bytes_of(out), bytes_of(want)) << "bytes 10-11 and 3548-3567 keep the host's";

    // Answered from the cache: the 221 entry lines and nothing else.
    const auto again = p.lsc(b.image(), &out);
    EXPECT_EQ(again, std::vector<std::string>(221, entry_line()));
}

TEST(OtpLsc, FailuresLeaveTheRecordUntouched) {
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    OtpImageBuilder none = OtpImageBuilder::example();
    none.setLscFlag(0, 0x00).seal();
    {
        OtpPlugin p;
        LSCData out = filled<LSCData>(0xAA);
        EXPECT_EQ(p.lsc(std::span(good).first(6026), &out),
                  std::vector<std::string>{size_line(6026)});
        EXPECT_EQ(bytes_of(out), bytes_of(filled<LSCData>(0xAA)));
        EXPECT_EQ(p.status().lsStatus, UNKNOWN_FAILURE);
    }
    {
        OtpPlugin p;
        LSCData out = filled<LSCData>(0xAA);
        EXPECT_EQ(p.lsc(none.image(), &out),
                  (std::vector<std::string>{lsc_search_line(none.image(), 0),
                                            lsc_search_line(none.image(), 1),
                                            lsc_search_line(none.image(), 2),
                                            line('E', kLsc, "All otp lsc pages are invalid")}));
        EXPECT_EQ(bytes_of(out), bytes_of(filled<LSCData>(0xAA)));
        EXPECT_EQ(p.status().lsStatus, CRC_FAILURE);
    }
}

}  // namespace
}  // namespace otp_test
