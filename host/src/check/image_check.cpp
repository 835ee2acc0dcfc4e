// Reading an image the way each decoder does and predicting its status word.
#include "zub_cal_host/check/image_check.h"

#include <zub_cal/cal_records.h>

#include <algorithm>

#include "zub_cal_host/check/check_course.h"
#include "zub_cal_host/core/crc16.h"
#include "zub_cal_host/core/hex_text.h"
#include "zub_cal_host/text/text_table.h"

namespace zubcal {

namespace check_course {

// The reference is the 16-bit word right after the covered bytes: first 0 and length 10 cover
// bytes 0-9 and take the reference at offset 10. Both CRC variants are computed so that a failure
// can print each of them. The range must lie inside the image, since subspan does not check it;
// check_image settles the size before any decoder check runs.
CrcCheck read_crc(std::span<const uint8_t> image, std::string_view name, uint32_t first,
                  uint32_t length) {
    const auto covered = image.subspan(first, length);
    return {
        name, first, length, be16(image, first + length), crc16_umts(covered), crc16_arc(covered)};
}

// Fixed point with 14 fraction bits: code 16384 gives 1.0 and 8192 gives 0.5. A 16-bit code fits a
// float's significand, so the ratio is exact and is zero only for code 0.
float ratio_from_code(uint16_t code) { return static_cast<float>(code * (1.0 / 16384.0)); }
float limit_from_thousandths(uint32_t count) { return static_cast<float>(count / 1000.0); }

namespace {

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

// The search result is dereferenced directly, so the field must be one that kStatusWords lists.
const StatusWord &status_word(int32_t CalStatus::*field) {
    return *std::find_if(kStatusWords.begin(), kStatusWords.end(),
                         [field](const StatusWord &w) { return w.field == field; });
}

}  // namespace

BlockCheck block_of(int32_t CalStatus::*field, std::vector<CrcCheck> crcs) {
    BlockCheck b;
    b.word = status_word(field);
    b.crcs = std::move(crcs);
    return b;
}

// The first failure sets both status and reason, so the order of the lists matters. CRCs come
// first: a block with a bad CRC reports that even if its limit tests fail too. With neither a CRC
// nor a test the block is OK.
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

// Every test is evaluated and kept, so a view can also list those after the first failure. The
// negated comparisons let a value equal to its bound pass: golden code 8192 (0.5) with a minimum
// of 125 (0.125) puts the lower bound at 0.375, which unit code 6144 meets and 6143 misses.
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

// golden and unit are byte offsets of three consecutive 16-bit codes in the order R/G, B/G, Gr/Gb.
// limitCodes must hold R/G min, R/G max, B/G min, B/G max, as the window below relies on that
// order.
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
    // Limits are distances from the golden ratio, not absolute bounds. A minimum larger than the
    // ratio gives a negative lower bound, which no unit ratio can miss.
    wb.rgLow = wb.golden[0] - wb.limits[0];
    wb.rgHigh = wb.golden[0] + wb.limits[1];
    wb.bgLow = wb.golden[1] - wb.limits[2];
    wb.bgHigh = wb.golden[1] + wb.limits[3];
    return wb;
}

}  // namespace check_course

namespace {

using check_course::block_of;

// Every decoder refuses an image of the wrong size before reading a byte.
void refuse_size(ImageCheck &c, std::span<int32_t CalStatus::*const> words) {
    for (auto field : words) {
        BlockCheck b = block_of(field);
        b.status = UNKNOWN_FAILURE;
        b.reason = "the image is " + std::to_string(c.imageSize) + " bytes, the plug-in takes " +
                   std::to_string(c.expectedSize);
        c.blocks.push_back(std::move(b));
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
    // all_of is true for an empty list, so a check without blocks has to be ruled out separately.
    return !blocks.empty() && std::all_of(blocks.begin(), blocks.end(),
                                          [](const BlockCheck &b) { return b.status == OK; });
}

ImageValues read_image_values(std::span<const uint8_t> image, const CheckKindOps &kind) {
    // On a size mismatch the result is empty and readValues never sees the image.
    if (image.size() != plugin_info(kind.kind).imageSize) {
        return {};
    }
    return kind.readValues(image);
}

ImageCheck check_image(std::span<const uint8_t> image, const CheckKindOps &kind) {
    ImageCheck c(kind);
    c.imageSize = static_cast<uint32_t>(image.size());
    c.expectedSize = plugin_info(kind.kind).imageSize;
    if (c.sizeRight()) {
        kind.check(image, c);
    } else {
        refuse_size(c, kind.words);
    }
    // Every word starts as NOT_AVAILABLE and the blocks then overwrite their own, so a word
    // without a block keeps it. The reverse order would erase the results.
    for (const auto &word : kStatusWords) {
        c.status.*word.field = NOT_AVAILABLE;
    }
    for (const auto &b : c.blocks) {
        c.status.*b.word.field = b.status;
    }
    return c;
}

}  // namespace zubcal
