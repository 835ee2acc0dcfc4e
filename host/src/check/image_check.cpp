// Reading an image the way each decoder does and predicting its status word.
#include "zub_cal_host/check/image_check.h"

#include <zub_cal/cal_records.h>

#include <algorithm>

#include "zub_cal_host/core/big_endian.h"
#include "zub_cal_host/core/crc16.h"
#include "zub_cal_host/core/hex_text.h"
#include "zub_cal_host/image/dw_image_builder.h"
#include "zub_cal_host/image/otp_image_builder.h"
#include "zub_cal_host/text/text_table.h"

namespace zubcal {

namespace {

// ---- Shared readings ------------------------------------------------------

// The range [first, first + length) with its reference right behind it.
CrcCheck read_crc(std::span<const uint8_t> image, std::string_view name, uint32_t first,
                  uint32_t length) {
    const auto covered = image.subspan(first, length);
    return {
        name, first, length, be16(image, first + length), crc16_umts(covered), crc16_arc(covered)};
}

// The decoders' encodings: a Q2.14 code multiplied out in double precision
// and converted to single (exact), a count of thousandths divided in double
// precision and rounded once to single.
float ratio_from_code(uint16_t code) { return static_cast<float>(code * (1.0 / 16384.0)); }
float limit_from_thousandths(uint32_t count) { return static_cast<float>(count / 1000.0); }

std::string crc_reason(const CrcCheck &c) {
    return std::string(c.name) + " CRC over bytes " + std::to_string(c.first) + "-" +
           std::to_string(c.first + c.length - 1) + ": reference " + hex_number(c.reference) +
           " is neither CRC-16/UMTS " + hex_number(c.umts) + " nor CRC-16/ARC " + hex_number(c.arc);
}

std::string test_reason(const LimitTest &t) {
    // Each in its shortest exact form: a bound that differs from the value
    // only in the eighth digit still reads differently.
    return t.name + ": " + number_text(t.value) + " " + std::string(t.op) + " " +
           number_text(t.bound) + " fails";
}

const StatusWord &status_word(int32_t CalStatus::*field) {
    return *std::find_if(kStatusWords.begin(), kStatusWords.end(),
                         [field](const StatusWord &w) { return w.field == field; });
}

BlockCheck block_of(int32_t CalStatus::*field, std::vector<CrcCheck> crcs = {}) {
    BlockCheck b;
    b.word = status_word(field);
    b.crcs = std::move(crcs);
    return b;
}

// The course every decoder runs once the size is right: its CRCs in order,
// then its tests in order; the first that fails decides.
void decide(BlockCheck &b, int32_t testFailure) {
    for (const auto &crc : b.crcs) {
        if (!crc.matches()) {
            b.status = CRC_FAILURE;
            b.reason = crc_reason(crc);
            return;
        }
    }
    for (const auto &test : b.tests) {
        if (!test.passed) {
            b.status = testFailure;
            b.reason = test_reason(test);
            return;
        }
    }
    b.status = OK;
}

// Every decoder refuses an image of the wrong size before reading a byte.
void refuse_size(ImageCheck &c, std::initializer_list<int32_t CalStatus::*> words) {
    for (auto field : words) {
        BlockCheck b = block_of(field);
        b.status = UNKNOWN_FAILURE;
        b.reason = "the image is " + std::to_string(c.imageSize) + " bytes, the plug-in takes " +
                   std::to_string(c.expectedSize);
        c.blocks.push_back(std::move(b));
    }
}

// The four window tests in the decoders' order, in single precision with
// both bounds inclusive, then the zero-golden guard that keeps a quotient
// from becoming infinite or NaN. Gr/Gb is never limited.
std::vector<LimitTest> wb_tests(const WbReading &wb) {
    const float ur = wb.unit[0], ub = wb.unit[1];
    std::vector<LimitTest> t{
        {"unit R/G >= golden R/G - R/G min", ur, ">=", wb.rgLow, !(wb.rgLow > ur)},
        {"unit R/G <= golden R/G + R/G max", ur, "<=", wb.rgHigh, !(wb.rgHigh < ur)},
        {"unit B/G >= golden B/G - B/G min", ub, ">=", wb.bgLow, !(wb.bgLow > ub)},
        {"unit B/G <= golden B/G + B/G max", ub, "<=", wb.bgHigh, !(wb.bgHigh < ub)},
    };
    const char *names[] = {"golden R/G != 0", "golden B/G != 0", "golden Gr/Gb != 0"};
    for (size_t i = 0; i < 3; ++i) {
        t.push_back({names[i], wb.golden[i], "!=", 0.0, wb.golden[i] != 0.0f});
    }
    return t;
}

// Ratios at `golden` and `unit` (R/G, B/G, Gr/Gb, two bytes each) and the
// four limit counts already read.
WbReading read_wb(std::span<const uint8_t> image, size_t golden, size_t unit,
                  std::array<uint16_t, 4> limitCodes) {
    WbReading wb;
    for (size_t i = 0; i < 3; ++i) {
        wb.goldenCodes[i] = be16(image, golden + 2 * i);
        wb.unitCodes[i] = be16(image, unit + 2 * i);
        wb.golden[i] = ratio_from_code(wb.goldenCodes[i]);
        wb.unit[i] = ratio_from_code(wb.unitCodes[i]);
    }
    wb.limitCodes = limitCodes;
    for (size_t i = 0; i < 4; ++i) {
        wb.limits[i] = limit_from_thousandths(limitCodes[i]);
    }
    wb.rgLow = wb.golden[0] - wb.limits[0];
    wb.rgHigh = wb.golden[0] + wb.limits[1];
    wb.bgLow = wb.golden[1] - wb.limits[2];
    wb.bgHigh = wb.golden[1] + wb.limits[3];
    return wb;
}

// ---- EEPROM ---------------------------------------------------------------

// The room the PDAF record has for each map.
constexpr uint32_t kPdafMaxMapWidth = 25;
constexpr uint32_t kPdafMaxMapHeight = 19;
constexpr uint32_t kPdafEntryBytes = 2;

uint16_t af_position(std::span<const uint8_t> image, size_t at) {
    return static_cast<uint16_t>((image[at] << 2) | (image[at + 1] >> 6));
}

CrcCheck dw_crc(std::span<const uint8_t> image, DwBlockId id) {
    const DwBlockInfo &block = dw_block_info(id);
    return read_crc(image, block.name, block.first, block.length);
}

PdafReading read_pdaf(std::span<const uint8_t> image) {
    PdafReading p;
    p.mapWidth = be16(image, kDwGainMapSizeOffset);
    p.mapHeight = be16(image, kDwGainMapSizeOffset + 2);
    p.dccWidth = be16(image, kDwDccMapSizeOffset);
    p.dccHeight = be16(image, kDwDccMapSizeOffset + 2);
    const uint64_t gainEntries = uint64_t{p.mapWidth} * p.mapHeight;
    const uint64_t dccEntries = uint64_t{p.dccWidth} * p.dccHeight;
    p.gainMapsEnd = kDwGainMapsOffset + 2 * gainEntries * kPdafEntryBytes;
    p.dccMapEnd = kDwDccMapOffset + dccEntries * kPdafEntryBytes;
    return p;
}

// The sizes must fit the record, and the maps must end inside the image:
// the record's room alone would let a map run past the last byte, which the
// plug-in refuses the same way.
std::vector<LimitTest> pdaf_tests(const PdafReading &p) {
    const double dccEntries = double(p.dccWidth) * p.dccHeight;
    return {
        {"gain-map width <= 25", double(p.mapWidth), "<=", kPdafMaxMapWidth,
         p.mapWidth <= kPdafMaxMapWidth},
        {"gain-map height <= 19", double(p.mapHeight), "<=", kPdafMaxMapHeight,
         p.mapHeight <= kPdafMaxMapHeight},
        {"DCC entries <= 200", dccEntries, "<=", PDAF_DCC_MAP_CAPACITY,
         dccEntries <= PDAF_DCC_MAP_CAPACITY},
        {"gain maps end within the image", double(p.gainMapsEnd), "<=", kDwImageBytes,
         p.gainMapsEnd <= kDwImageBytes},
        {"DCC map ends within the image", double(p.dccMapEnd), "<=", kDwImageBytes,
         p.dccMapEnd <= kDwImageBytes},
    };
}

ImageValues read_dw_values(std::span<const uint8_t> image) {
    const std::array<uint16_t, 4> limitCodes{image[kDwWbLimitsOffset], image[kDwWbLimitsOffset + 1],
                                             image[kDwWbLimitsOffset + 2],
                                             image[kDwWbLimitsOffset + 3]};
    return {
        read_wb(image, kDwWbGoldenOffset, kDwWbUnitOffset, limitCodes),
        AfReading{af_position(image, kDwAfInfinityOffset), af_position(image, kDwAfMacroOffset)},
        read_pdaf(image)};
}

void check_dw(std::span<const uint8_t> image, ImageCheck &c) {
    if (!c.sizeRight()) {
        refuse_size(c, {&CalStatus::mnfStatus, &CalStatus::wbStatus, &CalStatus::afStatus,
                        &CalStatus::lsStatus, &CalStatus::pdafStatus});
        return;
    }
    const ImageValues values = read_dw_values(image);
    c.wb = values.wb;
    c.af = values.af;
    c.pdaf = values.pdaf;

    BlockCheck mnf = block_of(&CalStatus::mnfStatus, {dw_crc(image, DwBlockId::Mnf)});
    decide(mnf, LIMIT_FAILURE);

    BlockCheck wb = block_of(&CalStatus::wbStatus, {dw_crc(image, DwBlockId::Wb)});
    wb.tests = wb_tests(*c.wb);
    decide(wb, LIMIT_FAILURE);

    // The lens travels from infinity towards macro: equal positions fail too.
    BlockCheck af = block_of(&CalStatus::afStatus, {dw_crc(image, DwBlockId::Af)});
    af.tests = {{"infPos < macroPos", double(c.af->infPos), "<", double(c.af->macroPos),
                 c.af->infPos < c.af->macroPos}};
    decide(af, LIMIT_FAILURE);

    BlockCheck lsc = block_of(&CalStatus::lsStatus, {dw_crc(image, DwBlockId::Lsc)});
    decide(lsc, LIMIT_FAILURE);

    // Map sizes out of range are no limit failure: the decoder reports them
    // as UNKNOWN_FAILURE.
    BlockCheck pdaf = block_of(&CalStatus::pdafStatus, {dw_crc(image, DwBlockId::PdafGain),
                                                        dw_crc(image, DwBlockId::PdafDcc)});
    pdaf.tests = pdaf_tests(*c.pdaf);
    decide(pdaf, UNKNOWN_FAILURE);

    for (BlockCheck *b : {&mnf, &wb, &af, &lsc, &pdaf}) {
        c.blocks.push_back(std::move(*b));
    }
}

// ---- OTP ------------------------------------------------------------------

// The page search: pages in order 0, 1, 2; the first whose CRC holds and
// whose flag is 0x40 wins, and the pages after it are not examined.
std::optional<size_t> search_pages(std::span<const uint8_t> image, OtpCrcId id,
                                   std::vector<PageCheck> &pages) {
    const OtpCrcInfo &crc = otp_crc_info(id);
    std::optional<size_t> chosen;
    for (size_t page = 0; page < kOtpPageCount; ++page) {
        const uint32_t base = OtpImageBuilder::pageOffset(crc.page, page);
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
    const uint32_t base = OtpImageBuilder::pageOffset(OtpPageKind::Info, page);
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

void check_otp(std::span<const uint8_t> image, ImageCheck &c) {
    if (!c.sizeRight()) {
        refuse_size(c, {&CalStatus::mnfStatus, &CalStatus::wbStatus, &CalStatus::lsStatus});
        return;
    }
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
        const uint32_t base = OtpImageBuilder::pageOffset(OtpPageKind::Info, *c.infoPage);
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

}  // namespace

std::string_view page_verdict_name(PageVerdict verdict) {
    switch (verdict) {
        case PageVerdict::Selected:
            return "selected";
        case PageVerdict::CrcMismatch:
            return "CRC mismatch";
        case PageVerdict::NotFlagged:
            return "not flagged 0x40";
        case PageVerdict::NotExamined:
            return "not examined";
    }
    return "";
}

bool ImageCheck::allOk() const {
    return !blocks.empty() && std::all_of(blocks.begin(), blocks.end(),
                                          [](const BlockCheck &b) { return b.status == OK; });
}

ImageValues read_image_values(std::span<const uint8_t> image, PluginKind kind) {
    if (image.size() != plugin_info(kind).imageSize) {
        return {};
    }
    switch (kind) {
        case PluginKind::Dw9763S5k3l6:
            return read_dw_values(image);
        case PluginKind::S5k4h7Otp: {
            std::vector<PageCheck> pages;
            return {
                read_otp_wb(image, search_pages(image, OtpCrcId::Info, pages).value_or(0)), {}, {}};
        }
    }
    return {};
}

ImageCheck check_image(std::span<const uint8_t> image, PluginKind kind) {
    ImageCheck c;
    c.kind = kind;
    c.imageSize = static_cast<uint32_t>(image.size());
    c.expectedSize = plugin_info(kind).imageSize;
    switch (kind) {
        case PluginKind::Dw9763S5k3l6:
            check_dw(image, c);
            break;
        case PluginKind::S5k4h7Otp:
            check_otp(image, c);
            break;
    }
    for (const auto &word : kStatusWords) {
        c.status.*word.field = NOT_AVAILABLE;
    }
    for (const auto &b : c.blocks) {
        c.status.*b.word.field = b.status;
    }
    return c;
}

}  // namespace zubcal
