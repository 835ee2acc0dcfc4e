// Reading an S5K4H7 OTP image the way each decoder does and predicting its
// status word: the page search first, then the chosen page's blocks.
#include <zub_cal_host/check/check_course.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_layout.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_ops.h>

namespace zubcal::kinds::s5k4h7_otp {

using namespace check_course;

namespace {

// The page search: pages in order 0, 1, 2; the first whose CRC holds and
// whose flag is 0x40 wins, and the pages after it are not examined.
std::optional<size_t> search_pages(std::span<const uint8_t> image, OtpCrcId id,
                                   std::vector<PageCheck> &pages) {
    const OtpCrcInfo &crc = otp_crc_info(id);
    std::optional<size_t> chosen;
    for (size_t page = 0; page < kOtpPageCount; ++page) {
        const uint32_t base = otp_page_offset(crc.page, page);
        PageCheck p;
        p.page = page;
        p.flag = image[base + kOtpFlagOffset];
        p.crc = read_crc(image, crc.name, base + crc.first, crc.length);
        if (chosen) {
            p.verdict = PageVerdict::NotExamined;
        } else if (!p.crc.matches()) {
            p.verdict = PageVerdict::CrcMismatch;
        } else if (p.flag != kOtpValidFlag) {
            p.verdict = PageVerdict::NotFlagged;
        } else {
            p.verdict = PageVerdict::Selected;
            chosen = page;
        }
        pages.push_back(p);
    }
    return chosen;
}

WbReading read_otp_wb(std::span<const uint8_t> image, size_t page) {
    const uint32_t base = otp_page_offset(OtpPageKind::Info, page);
    // Four limits read from five bytes: each middle byte is the low byte of
    // one limit and the high byte of the next.
    std::array<uint16_t, 4> limitCodes{};
    for (size_t i = 0; i < 4; ++i) {
        limitCodes[i] = be16(image, base + kOtpWbLimitsOffset + i);
    }
    WbReading wb = read_wb(image, base + kOtpWbGoldenOffset, base + kOtpWbUnitOffset, limitCodes);
    wb.page = page;
    return wb;
}

}  // namespace

ImageValues read_values(std::span<const uint8_t> image) {
    std::vector<PageCheck> pages;
    return {read_otp_wb(image, search_pages(image, OtpCrcId::Info, pages).value_or(0)), {}, {}};
}

void check(std::span<const uint8_t> image, ImageCheck &c) {
    c.infoPage = search_pages(image, OtpCrcId::Info, c.infoPages);
    c.lscPage = search_pages(image, OtpCrcId::Lsc, c.lscPages);
    c.wb = read_otp_wb(image, c.infoPage.value_or(0));

    const std::string noInfoPage =
        "no information page is valid (each fails its CRC or is not flagged 0x40)";
    BlockCheck mnf = block_of(&CalStatus::mnfStatus);
    BlockCheck wb = block_of(&CalStatus::wbStatus);
    if (c.infoPage) {
        decide(mnf, LIMIT_FAILURE);
        // The white-balance block has its own CRC, tested on the chosen page
        // alone: a mismatch there never turns the decoder to another page.
        const OtpCrcInfo &wbCrc = otp_crc_info(OtpCrcId::Wb);
        const uint32_t base = otp_page_offset(OtpPageKind::Info, *c.infoPage);
        wb.crcs = {read_crc(image, wbCrc.name, base + wbCrc.first, wbCrc.length)};
        wb.tests = wb_tests(*c.wb);
        decide(wb, LIMIT_FAILURE);
    } else {
        for (BlockCheck *b : {&mnf, &wb}) {
            b->status = CRC_FAILURE;
            b->reason = noInfoPage;
        }
    }
    BlockCheck lsc = block_of(&CalStatus::lsStatus);
    if (c.lscPage) {
        decide(lsc, LIMIT_FAILURE);
    } else {
        lsc.status = CRC_FAILURE;
        lsc.reason = "no lens-shading page is valid (each fails its CRC or is not flagged 0x40)";
    }
    for (BlockCheck *b : {&mnf, &wb, &lsc}) {
        c.blocks.push_back(std::move(*b));
    }
}

}  // namespace zubcal::kinds::s5k4h7_otp
