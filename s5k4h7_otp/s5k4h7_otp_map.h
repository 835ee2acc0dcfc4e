// Map of the S5K4H7 OTP image: every offset the plug-in reads, named once.
//
// The image holds three redundant information pages followed by three
// redundant lens-shading pages; the decoders use the first page of each kind
// that is intact and flagged valid. Offsets inside a page are counted from
// the page's first byte (its flag). Multi-byte values are big-endian, and
// every CRC reference is the two bytes right behind the bytes it covers,
// high byte first.
#pragma once

#include <stdint.h>
#include <zub_cal/cal_records.h>

constexpr uint32_t kOtpImageSize = 6027;

// Pages of one kind.
constexpr int32_t kOtpPageCount = 3;
// The page index that says no page of a kind is valid.
constexpr int32_t kOtpNoValidPage = kOtpPageCount;
// Page byte 0; the flag lies inside the bytes that the page CRC covers.
constexpr uint32_t kOtpPageFlag = 0;
constexpr uint8_t kOtpPageValidFlag = 0x40;

// One kind of page, as the page search needs it.
struct OtpPageKind {
    uint32_t firstPage;  // image offset of page 0
    uint32_t stride;     // page length; page k starts at firstPage + stride * k
    uint32_t crcLength;  // bytes covered from page byte 0; reference right behind
};

// ---- Information pages: manufacturing and white balance.
constexpr OtpPageKind kOtpInfoPages = {0, 238, 31};

// Manufacturing fields (page bytes 2, 3, 12 and 30 are not decoded).
constexpr uint32_t kOtpMnfTableRevision = 1;
constexpr uint32_t kOtpMnfPartNumber = 4;  // eight characters
constexpr uint32_t kOtpMnfPartNumberLength = 8;
constexpr uint32_t kOtpMnfLensId = 13;
constexpr uint32_t kOtpMnfIntegrator = 14;  // two characters
constexpr uint32_t kOtpMnfFactoryId = 16;   // two characters
constexpr uint32_t kOtpMnfLine = 18;
constexpr uint32_t kOtpMnfYear = 19;  // within the century
constexpr uint32_t kOtpMnfMonth = 20;
constexpr uint32_t kOtpMnfDay = 21;
constexpr uint32_t kOtpMnfSerial = 22;
constexpr uint32_t kOtpMnfSerialLength = 8;

// White-balance limits: four 16-bit thousandths read from overlapping
// windows of five bytes, each middle byte the low byte of one limit and the
// high byte of the next. No CRC covers them.
constexpr uint32_t kOtpWbRGLimitMin = 34;
constexpr uint32_t kOtpWbRGLimitMax = 35;
constexpr uint32_t kOtpWbBGLimitMin = 36;
constexpr uint32_t kOtpWbBGLimitMax = 37;

// The white-balance block and its own CRC, tested on the selected page only.
constexpr uint32_t kOtpWbCrcStart = 56;
constexpr uint32_t kOtpWbCrcLength = 57;
constexpr uint32_t kOtpWbCrcReference = kOtpWbCrcStart + kOtpWbCrcLength;
// Q2.14 ratios: R/G, B/G and Gr/Gb, two bytes each.
constexpr uint32_t kOtpWbGoldenRatios = 65;
constexpr uint32_t kOtpWbUnitRatios = 93;
constexpr uint32_t kOtpWbRatioROverG = 0;
constexpr uint32_t kOtpWbRatioBOverG = 2;
constexpr uint32_t kOtpWbRatioGrOverGb = 4;

// ---- Lens-shading pages: four tables of 221 big-endian 16-bit values.
constexpr OtpPageKind kOtpLscPages = {714, 1771, 1769};
constexpr uint32_t kOtpLscTables = 1;
constexpr uint32_t kOtpLscEntryLength = 2;
constexpr uint32_t kOtpLscTableLength = LSC_TABLE_ENTRIES * kOtpLscEntryLength;

// The pages tile the image exactly, and every field and CRC reference lies
// inside its page.
constexpr uint32_t kOtpCrcReferenceLength = 2;
static_assert(kOtpInfoPages.firstPage + kOtpInfoPages.stride * kOtpPageCount ==
                  kOtpLscPages.firstPage,
              "lens-shading pages follow the information pages");
static_assert(kOtpLscPages.firstPage + kOtpLscPages.stride * kOtpPageCount == kOtpImageSize,
              "the last lens-shading page ends the image");
static_assert(kOtpInfoPages.crcLength + kOtpCrcReferenceLength <= kOtpInfoPages.stride, "");
static_assert(kOtpLscPages.crcLength + kOtpCrcReferenceLength == kOtpLscPages.stride, "");
static_assert(kOtpMnfSerial + kOtpMnfSerialLength <= kOtpInfoPages.crcLength,
              "manufacturing fields lie under the page CRC");
static_assert(kOtpWbBGLimitMax + 2 <= kOtpWbCrcStart, "limits lie outside the WB CRC range");
static_assert(kOtpWbUnitRatios + kOtpWbRatioGrOverGb + 2 <= kOtpWbCrcReference,
              "ratios lie under the WB CRC");
static_assert(kOtpWbCrcReference + kOtpCrcReferenceLength <= kOtpInfoPages.stride, "");
static_assert(kOtpLscTables + LSC_TABLE_COUNT * kOtpLscTableLength == kOtpLscPages.crcLength,
              "the tables fill the lens-shading page up to its CRC reference");
