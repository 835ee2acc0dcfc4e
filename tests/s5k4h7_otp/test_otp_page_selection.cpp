// Page choice: the first page whose CRC holds and whose flag is 0x40, chosen
// once per load for the information pages and once for the lens-shading
// pages, and kept, even when no page was valid.
#include <array>

#include "otp_harness.h"

namespace otp_test {
namespace {

enum class PageKind { Info, Lsc };

// Three pages of one kind, told apart by a marker the decoders copy out:
// the table revision (0xA0 + k) or the first lens-shading value (7000 + k).
std::vector<uint8_t> three_pages(PageKind kind, std::array<uint8_t, 3> flags,
                                 std::array<bool, 3> crcHolds) {
    OtpImageBuilder b = OtpImageBuilder::example();
    for (size_t k = 0; k < 3; ++k) {
        if (kind == PageKind::Info) {
            b.setInfoFlag(k, flags[k]).setTableRevision(k, static_cast<uint8_t>(0xA0 + k));
        } else {
            b.setLscFlag(k, flags[k]).setLscEntry(k, 0, 0, static_cast<uint16_t>(7000 + k));
        }
    }
    b.seal();
    for (size_t k = 0; k < 3; ++k) {
        if (!crcHolds[k]) {
            const size_t reference = kind == PageKind::Info ? 238 * k + 31 : 714 + 1771 * k + 1769;
            b.bytes()[reference] ^= 0x5A;
        }
    }
    return b.image();
}

std::string search_line(PageKind kind, const std::vector<uint8_t> &image, size_t page) {
    return kind == PageKind::Info ? info_search_line(image, page) : lsc_search_line(image, page);
}

struct SelectionCase {
    const char *name;
    std::array<uint8_t, 3> flags;
    std::array<bool, 3> crcHolds;
    int chosen;          // 3: none
    size_t pagesTested;  // CRC lines of the search
};

const SelectionCase kSelectionCases[] = {
    {"Page0Good", {0x40, 0x40, 0x40}, {true, true, true}, 0, 1},
    {"Page0GoodLaterPagesBroken", {0x40, 0x00, 0x13}, {true, false, false}, 0, 1},
    {"Page0BadCrc", {0x40, 0x40, 0x40}, {false, true, true}, 1, 2},
    {"Page0FlagZero", {0x00, 0x40, 0x40}, {true, true, true}, 1, 2},
    {"Page0FlagNearlyValid", {0x41, 0x40, 0x40}, {true, true, true}, 1, 2},
    {"OnlyPage2", {0x40, 0x00, 0x40}, {false, true, true}, 2, 3},
    {"AllBadCrc", {0x40, 0x40, 0x40}, {false, false, false}, 3, 3},
    {"AllFlagsZero", {0x00, 0x00, 0x00}, {true, true, true}, 3, 3},
};

class PageSelection : public ::testing::TestWithParam<std::tuple<PageKind, SelectionCase>> {};

TEST_P(PageSelection, ChoosesFirstIntactValidPageAndKeepsTheChoice) {
    const auto [kind, c] = GetParam();
    const std::vector<uint8_t> image = three_pages(kind, c.flags, c.crcHolds);
    OtpPlugin p;
    std::vector<std::string> expected;
    for (size_t k = 0; k < c.pagesTested; ++k) expected.push_back(search_line(kind, image, k));

    // Twice: the second call must answer from the cache, with no CRC line.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "first call" : "second call");
        std::vector<std::string> lines;
        if (kind == PageKind::Info) {
            MnfData mnf = filled<MnfData>(0);
            lines = p.mnf(image, &mnf);
            if (c.chosen < 3) {
                EXPECT_STREQ(mnf.tableRevision, c.chosen == 0   ? "0xa0"
                                                : c.chosen == 1 ? "0xa1"
                                                                : "0xa2");
            } else {
                EXPECT_EQ(bytes_of(mnf), bytes_of(filled<MnfData>(0)));
            }
            EXPECT_EQ(p.status().mnfStatus, c.chosen < 3 ? OK : CRC_FAILURE);
        } else {
            LSCData lsc = filled<LSCData>(0);
            lines = p.lsc(image, &lsc);
            if (c.chosen < 3) {
                EXPECT_EQ(lsc.gainTables[0][0], 7000.0f + static_cast<float>(c.chosen));
            } else {
                EXPECT_EQ(bytes_of(lsc), bytes_of(filled<LSCData>(0)));
            }
            EXPECT_EQ(p.status().lsStatus, c.chosen < 3 ? OK : CRC_FAILURE);
        }
        std::vector<std::string> searchLines;
        for (const auto &l : lines) {
            if (l.rfind("I check_crc16:", 0) == 0) searchLines.push_back(l);
        }
        EXPECT_EQ(searchLines, call == 0 ? expected : std::vector<std::string>{});
        if (c.chosen == 3) {
            const std::string none =
                kind == PageKind::Info
                    ? line('E', "s5k4h7_otp_format_mnf_data", "All otp pages are invalid")
                    : line('E', "s5k4h7_otp_format_lsc", "All otp lsc pages are invalid");
            EXPECT_EQ(lines.back(), none);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PageSelection,
                         ::testing::Combine(::testing::Values(PageKind::Info, PageKind::Lsc),
                                            ::testing::ValuesIn(kSelectionCases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == PageKind::Info ? "Info"
                                                                                          : "Lsc") +
                                    std::get<1>(info.param).name;
                         });

// Once a search has found nothing, every call reports it, even for an image
// whose pages are all valid, until the library is loaded afresh.
TEST(PageSelectionCache, NoValidPageLastsForTheLoad) {
    const std::vector<uint8_t> bad = three_pages(PageKind::Info, {0, 0, 0}, {true, true, true});
    const std::vector<uint8_t> badLsc = three_pages(PageKind::Lsc, {0, 0, 0}, {true, true, true});
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    OtpPlugin p;
    MnfData mnf = filled<MnfData>(0x5A);
    WBData wb = filled<WBData>(0x5A);
    LSCData lsc = filled<LSCData>(0x5A);
    EXPECT_EQ(p.wb(bad, &wb).size(), 4u);  // three CRC lines and the verdict
    EXPECT_EQ(p.lsc(badLsc, &lsc).size(), 4u);

    EXPECT_EQ(p.wb(good, &wb), std::vector<std::string>{line('E', "s5k4h7_otp_format_wbdata",
                                                             "All otp pages are invalid")});
    EXPECT_EQ(p.mnf(good, &mnf), std::vector<std::string>{line('E', "s5k4h7_otp_format_mnf_data",
                                                               "All otp pages are invalid")});
    EXPECT_EQ(p.lsc(good, &lsc), std::vector<std::string>{line('E', "s5k4h7_otp_format_lsc",
                                                               "All otp lsc pages are invalid")});
    const CalStatus s = p.status();
    EXPECT_EQ(s.mnfStatus, CRC_FAILURE);
    EXPECT_EQ(s.wbStatus, CRC_FAILURE);
    EXPECT_EQ(s.lsStatus, CRC_FAILURE);
    EXPECT_EQ(bytes_of(mnf), bytes_of(filled<MnfData>(0x5A)));
    EXPECT_EQ(bytes_of(lsc), bytes_of(filled<LSCData>(0x5A)));

    OtpPlugin fresh;
    EXPECT_EQ(fresh.lsc(good, &lsc).front(), lsc_search_line(good, 0));
    EXPECT_EQ(fresh.status().lsStatus, OK);
}

// A call with the wrong size returns before the search; the first call with
// the right size searches, whichever decoder makes it.
TEST(PageSelectionCache, WrongSizeDoesNotSearch) {
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    const std::vector<uint8_t> shortImage(good.begin(), good.end() - 1);
    OtpPlugin p;
    MnfData mnf{};
    WBData wb{};
    LSCData lsc{};
    EXPECT_EQ(p.mnf(shortImage, &mnf), std::vector<std::string>{size_line(6026)});
    EXPECT_EQ(p.wb(shortImage, &wb), std::vector<std::string>{size_line(6026)});
    EXPECT_EQ(p.lsc(shortImage, &lsc), std::vector<std::string>{size_line(6026)});

    EXPECT_EQ(p.wb(good, &wb).front(), info_search_line(good, 0));
    EXPECT_EQ(p.lsc(good, &lsc).front(), lsc_search_line(good, 0));
    EXPECT_EQ(p.status().wbStatus, OK);
}

// The manufacturing decoder chooses page 0 of one image; a later
// white-balance call on an image whose page 0 is unflagged and page 2 valid
// still decodes page 0, testing only that page's white-balance CRC.
TEST(PageSelectionCache, ManufacturingChoiceHoldsForWhiteBalance) {
    const std::vector<uint8_t> first = OtpImageBuilder::example().image();
    OtpImageBuilder other = OtpImageBuilder::example();
    other.setInfoFlag(0, 0x00)
        .setInfoFlag(2, kOtpValidFlag)
        .setWbLimits(2, {50, 0x3200, 30, 0x1E00})
        .setWbGolden(2, {0x4000, 0x4000, 0x4000})
        .setWbUnit(2, {0x4000, 0x4000, 0x4000})
        .seal();
    OtpPlugin p;
    MnfData mnf{};
    p.mnf(first, &mnf);
    WBData wb{};
    const auto lines = p.wb(other.image(), &wb);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), wb_crc_line(other.image(), 0));
    EXPECT_EQ(lines.back(), line('I', "s5k4h7_otp_format_wbdata",
                                 "Factor R/G 1.031250, B/G 0.959961, Gr/Gb 1.000977"));
    EXPECT_EQ(wb.rOverG, 1.03125f);
}

// The two kinds are chosen separately: information page 1 with lens-shading
// page 0, and the information search does not settle the lens-shading one.
TEST(PageSelectionCache, InformationAndLensShadingChoicesAreIndependent) {
    OtpImageBuilder b = OtpImageBuilder::example();
    b.setInfoFlag(0, 0x00).setInfoFlag(1, kOtpValidFlag).setTableRevision(1, 0x11).seal();
    OtpPlugin p;
    MnfData mnf{};
    const auto mnfLines = p.mnf(b.image(), &mnf);
    EXPECT_EQ(mnfLines[0], info_search_line(b.image(), 0));
    EXPECT_EQ(mnfLines[1], info_search_line(b.image(), 1));
    EXPECT_STREQ(mnf.tableRevision, "0x11");

    LSCData lsc{};
    const auto lscLines = p.lsc(b.image(), &lsc);
    EXPECT_EQ(lscLines.front(), lsc_search_line(b.image(), 0));
    EXPECT_EQ(lsc.gainTables[1][5], 1005.0f);
    const CalStatus s = p.status();
    EXPECT_EQ(s.mnfStatus, OK);
    EXPECT_EQ(s.lsStatus, OK);
}

}  // namespace
}  // namespace otp_test
