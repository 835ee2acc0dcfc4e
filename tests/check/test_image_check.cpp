// The image check against the plug-in it predicts: every refusal path of
// both plug-ins as a builder image, checked on the host and decoded by a
// fresh load of the plug-in, with the eight status words compared word for
// word.
#include <gtest/gtest.h>
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/image/image_describe.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

namespace {

using zubcal::DwBlockId;
using zubcal::DwImageBuilder;
using zubcal::Json;
using zubcal::OtpCrcId;
using zubcal::OtpImageBuilder;
using zubcal::OtpPageKind;
using zubcal::PluginKind;

using Words = std::map<std::string, std::string>;

// One row of the parameterised test below. The keys of expected must be status-word names that
// record_json writes, since the test looks them up in a const Json, which cannot add a missing
// key.
struct Case {
    std::string name;
    PluginKind kind;
    std::vector<uint8_t> image;
    Words expected;  // the words this case is about; the others may be anything
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// The XOR with a non-zero value guarantees that the byte changes, whatever it held; a second flip
// of the same byte would restore it.
void flip(std::span<uint8_t> bytes, size_t at) { bytes[at] ^= 0x5A; }

// ---- EEPROM ---------------------------------------------------------------

std::vector<uint8_t> dw(const std::function<void(DwImageBuilder &)> &change) {
    // Sealing comes after the change, so the CRCs cover the changed bytes. A row built here is
    // therefore refused for a limit or a size, not for a CRC.
    DwImageBuilder b = DwImageBuilder::example();
    change(b);
    return b.seal().image();
}

// The change is the last step, so the references stay as the example has them and a changed data
// byte no longer matches. A change that needs valid CRCs has to seal inside its own lambda.
std::vector<uint8_t> dw_unsealed(const std::function<void(DwImageBuilder &)> &change) {
    DwImageBuilder b = DwImageBuilder::example();
    change(b);
    return b.image();
}

// Resizing cuts the example at its end or pads it with zeros: 5350 loses the last byte of the
// 5351, 5352 gains one zero byte, and 0 gives an empty image.
std::vector<uint8_t> dw_sized(size_t size) {
    std::vector<uint8_t> image = DwImageBuilder::example().image();
    image.resize(size, 0);
    return image;
}

Case dw_case(std::string name, std::vector<uint8_t> image, Words expected) {
    return {std::move(name), PluginKind::Dw9763S5k3l6, std::move(image), std::move(expected)};
}

std::vector<Case> dw_cases() {
    using DB = DwImageBuilder;
    // The rows go from intact to broken CRCs, then limits, map sizes and image sizes. Each names
    // only the words it is about, while the test still compares the whole record between host and
    // plug-in.
    std::vector<Case> cases;
    cases.push_back(dw_case("example", dw([](DB &) {}),
                            {{"mnfStatus", "OK"},
                             {"wbStatus", "OK"},
                             {"afStatus", "OK"},
                             {"lsStatus", "OK"},
                             {"pdafStatus", "OK"},
                             {"dualStatus", "NOT_AVAILABLE"}}));

    // A changed byte in each block, and in a reference.
    const std::pair<DwBlockId, const char *> blocks[] = {
        {DwBlockId::Mnf, "mnfStatus"},       {DwBlockId::Af, "afStatus"},
        {DwBlockId::Wb, "wbStatus"},         {DwBlockId::Lsc, "lsStatus"},
        {DwBlockId::PdafGain, "pdafStatus"}, {DwBlockId::PdafDcc, "pdafStatus"}};
    // Two of the six blocks lead to pdafStatus, because that word covers two CRCs: breaking either
    // one is enough to fail it.
    for (const auto &[id, word] : blocks) {
        const auto &block = zubcal::dw_block_info(id);
        cases.push_back(dw_case(std::string(block.name) + " data byte changed",
                                dw_unsealed([&](DB &b) { flip(b.bytes(), block.first + 5); }),
                                {{word, "CRC_FAILURE"}}));
    }
    // Here the data is intact and only the stored reference is wrong. White balance is expected to
    // stay OK, which shows that a broken reference costs no more than its own block.
    cases.push_back(dw_case("af reference changed", dw_unsealed([](DB &b) {
                                flip(b.bytes(), zubcal::dw_block_info(DwBlockId::Af).reference);
                            }),
                            {{"afStatus", "CRC_FAILURE"}, {"wbStatus", "OK"}}));
    // With both CRCs of the word broken the status is the same as with one; there is no separate
    // word for the second failure.
    cases.push_back(dw_case("both PDAF CRCs broken", dw_unsealed([](DB &b) {
                                flip(b.bytes(), zubcal::kDwPdafVersionOffset);
                                flip(b.bytes(), zubcal::kDwDccFactorOffset);
                            }),
                            {{"pdafStatus", "CRC_FAILURE"}}));
    // The reference may hold the reflected reading instead.
    cases.push_back(dw_case("wb reference in the ARC reading", dw_unsealed([](DB &b) {
                                const auto &wb = zubcal::dw_block_info(DwBlockId::Wb);
                                // The check is run here only to obtain the block's CRC in the ARC
                                // reading. It relies on white balance being the second block and
                                // having its CRC first; a change to that order would put a foreign
                                // CRC into the reference.
                                const zubcal::ImageCheck c = zubcal::check_image(
                                    b.seal().bytes(), kind_ops(PluginKind::Dw9763S5k3l6).check);
                                const uint16_t arc = c.blocks[1].crcs[0].arc;
                                // The reference is stored high byte first, so a CRC of 0xBB3D
                                // would be written as 0xBB, 0x3D. This is the last change to the
                                // image, as sealing again would overwrite it.
                                b.bytes()[wb.reference] = static_cast<uint8_t>(arc >> 8);
                                b.bytes()[wb.reference + 1] = static_cast<uint8_t>(arc);
                            }),
                            {{"wbStatus", "OK"}}));

    // Auto focus: infinity strictly below macro.
    const struct {
        // Equality is refused as well: 102 against 102 fails, while 1022 against 1023 passes by a
        // single code. The first row is simply the example's 102 and 403 exchanged.
        uint16_t inf, macro;
        const char *status;
    } af[] = {{403, 102, "LIMIT_FAILURE"},
              {102, 102, "LIMIT_FAILURE"},
              {0, 1023, "OK"},
              {1022, 1023, "OK"}};
    for (const auto &a : af) {
        // The codes go in through dw(), which seals them, so the CRC holds and only the comparison
        // of the two codes decides the status.
        cases.push_back(dw_case("af " + std::to_string(a.inf) + " / " + std::to_string(a.macro),
                                dw([&](DB &b) { b.setAfInfinity(a.inf).setAfMacro(a.macro); }),
                                {{"afStatus", a.status}}));
    }

    // White balance: both bounds inclusive, in single precision; limits in
    // thousandths (0.05 and 0.03 are not exact in binary).
    const struct {
        const char *name;
        // In order R/G min, R/G max, B/G min, B/G max. The rows that must land exactly on a bound
        // use 125, because 0.125 is exact in binary: 0.5 - 0.125 = 0.375, which is code 0x1800,
        // and 0.5 + 0.125 = 0.625, which is 0x2800.
        zubcal::DwWbLimitBytes limits;
        // Each triple is R/G, B/G, Gr/Gb, with 0x4000 standing for 1.0. Golden R/G 0x2000 is 0.5,
        // so with a minimum of 50 the bound is 0.45: 0x1CCC (7372 / 16384 = 0.44995) fails and the
        // next code, 0x1CCD (0.45001), passes.
        zubcal::DwWbCodes golden, unit;
        const char *status;
    } wb[] = {
        {"unit R/G below golden - min",
         {50, 50, 30, 30},
         {0x2000, 0x2800, 0x4000},
         {0x1CCC, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"unit R/G just inside golden - min",
         {50, 50, 30, 30},
         {0x2000, 0x2800, 0x4000},
         {0x1CCD, 0x2666, 0x4010},
         "OK"},
        {"unit R/G on golden - min",
         {125, 50, 30, 30},
         {0x2000, 0x2800, 0x4000},
         {0x1800, 0x2666, 0x4010},
         "OK"},
        {"unit R/G one code below golden - min",
         {125, 50, 30, 30},
         {0x2000, 0x2800, 0x4000},
         {0x17FF, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"unit R/G on golden + max",
         {50, 125, 30, 30},
         {0x2000, 0x2800, 0x4000},
         {0x2800, 0x2666, 0x4010},
         "OK"},
        {"unit R/G above golden + max",
         {50, 125, 30, 30},
         {0x2000, 0x2800, 0x4000},
         {0x2801, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"unit B/G below golden - min",
         {50, 50, 30, 30},
         {0x2000, 0x2800, 0x4000},
         {0x2100, 0x2600, 0x4010},
         "LIMIT_FAILURE"},
        {"unit B/G above golden + max",
         {50, 50, 30, 30},
         {0x2000, 0x2800, 0x4000},
         {0x2100, 0x2A00, 0x4010},
         "LIMIT_FAILURE"},
        {"all limits 0, unit equal to golden",
         {0, 0, 0, 0},
         {0x2000, 0x2800, 0x4000},
         {0x2000, 0x2800, 0x1234},
         "OK"},
        {"golden Gr/Gb 0",
         {50, 50, 30, 30},
         {0x2000, 0x2800, 0},
         {0x2100, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"golden R/G 0, unit within max",
         {50, 50, 30, 30},
         {0, 0x2800, 0x4000},
         {0x0100, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
    };
    // Two kinds of row are easy to misread. With all limits 0 the unit's Gr/Gb of 0x1234 still
    // passes against a golden 0x4000, so that ratio is not held to the R/G or B/G limits. A golden
    // code of 0 is refused by itself: unit R/G 0x0100 is 0.0156, within 0.05 of 0, and fails all
    // the same.
    for (const auto &w : wb) {
        cases.push_back(dw_case(std::string("wb ") + w.name, dw([&](DB &b) {
                                    b.setWbLimits(w.limits).setWbGolden(w.golden).setWbUnit(w.unit);
                                }),
                                {{"wbStatus", w.status}}));
    }

    // PDAF: the record's room (width 25, height 19, 200 DCC entries) on both
    // sides of each bound, and maps that would end past the image.
    const struct {
        // w and h are the gain map, dw and dh the DCC map. The gain map is bounded by width and
        // height separately, so 1000x0 fails although it has no entries; the DCC map is bounded by
        // its product, so 0x1000 passes. The 256x256 row needs a product wider than 16 bits: 65536
        // would wrap to 0 there and look like an empty map.
        uint16_t w, h, dw, dh;
        const char *status;
    } pdaf[] = {
        {17, 13, 8, 6, "OK"},
        {25, 9, 8, 6, "OK"},
        {26, 6, 8, 6, "UNKNOWN_FAILURE"},  // the record's width bound
        {1, 19, 8, 6, "OK"},
        {1, 20, 8, 6, "UNKNOWN_FAILURE"},   // the record's height bound
        {13, 19, 8, 6, "OK"},               // 247 entries: the maps end on the last byte
        {25, 10, 8, 6, "UNKNOWN_FAILURE"},  // 250 entries fit the record, not the image
        {25, 19, 8, 6, "UNKNOWN_FAILURE"},
        {1000, 0, 8, 6, "UNKNOWN_FAILURE"},
        {0, 0, 0, 1000, "OK"},
        {17, 13, 7, 7, "OK"},                // 49 DCC entries: ends on the last byte
        {17, 13, 10, 5, "UNKNOWN_FAILURE"},  // 50 fit the record, not the image
        {17, 13, 200, 1, "UNKNOWN_FAILURE"},
        {17, 13, 201, 1, "UNKNOWN_FAILURE"},
        {17, 13, 15, 14, "UNKNOWN_FAILURE"},
        {17, 13, 256, 256, "UNKNOWN_FAILURE"},
    };
    for (const auto &p : pdaf) {
        // Both sizes are set before dw() seals, so the CRCs match the new sizes and the refusal
        // can only come from the size checks.
        cases.push_back(
            dw_case("pdaf " + std::to_string(p.w) + "x" + std::to_string(p.h) + " dcc " +
                        std::to_string(p.dw) + "x" + std::to_string(p.dh),
                    dw([&](DB &b) { b.setGainMapSize(p.w, p.h).setDccMapSize(p.dw, p.dh); }),
                    {{"pdafStatus", p.status}}));
    }

    // The wrong size, larger or smaller, and another kind's size.
    for (size_t size : {5350u, 5352u, 0u, 1u, 6027u}) {
        // 6027 is the right length for the OTP kind and is refused here like the others, since the
        // row still asks for the EEPROM plug-in. stereoCalStatus stays NOT_AVAILABLE: a wrong size
        // does not turn it into a failure.
        cases.push_back(dw_case("size " + std::to_string(size), dw_sized(size),
                                {{"mnfStatus", "UNKNOWN_FAILURE"},
                                 {"wbStatus", "UNKNOWN_FAILURE"},
                                 {"afStatus", "UNKNOWN_FAILURE"},
                                 {"lsStatus", "UNKNOWN_FAILURE"},
                                 {"pdafStatus", "UNKNOWN_FAILURE"},
                                 {"stereoCalStatus", "NOT_AVAILABLE"}}));
    }
    return cases;
}

// ---- OTP ------------------------------------------------------------------

// The example with its page 0 of each kind copied to pages 1 and 2, so that
// every page would be chosen if it were first.
OtpImageBuilder otp_three_pages() {
    OtpImageBuilder b = OtpImageBuilder::example();
    for (OtpPageKind kind : {OtpPageKind::Info, OtpPageKind::Lsc}) {
        const auto &table = zubcal::otp_page_table(kind);
        // This is a view into the builder, not a copy of its bytes, so what is written through it
        // lands in the image.
        const auto bytes = b.bytes();
        for (size_t page = 1; page < zubcal::kOtpPageCount; ++page) {
            // A whole stride is copied, which takes the flag and the stored CRCs along with the
            // data. Pages are one stride apart, so source and target do not overlap.
            std::copy_n(bytes.begin() + table.offset(0), table.stride,
                        bytes.begin() + table.offset(page));
        }
    }
    return std::move(b.seal());
}

// The reseal after the change matters for the page flags: a page whose flag was altered gets a
// matching CRC again and is passed over for its flag alone.
std::vector<uint8_t> otp(const std::function<void(OtpImageBuilder &)> &change) {
    OtpImageBuilder b = otp_three_pages();
    change(b);
    return b.seal().image();
}

// Changes made after sealing: broken CRCs stay broken.
std::vector<uint8_t> otp_unsealed(const std::function<void(OtpImageBuilder &)> &change) {
    OtpImageBuilder b = otp_three_pages();
    change(b);
    return b.image();
}

Case otp_case(std::string name, std::vector<uint8_t> image, Words expected) {
    return {std::move(name), PluginKind::S5k4h7Otp, std::move(image), std::move(expected)};
}

// Position in the whole image of a byte given by its offset within an information page, for use
// with flip().
uint32_t info(size_t page, uint32_t offset) {
    return OtpImageBuilder::pageOffset(OtpPageKind::Info, page, offset);
}

std::vector<Case> otp_cases() {
    using OB = OtpImageBuilder;
    std::vector<Case> cases;
    // A good OTP module still reports auto focus and PDAF as NOT_AVAILABLE; only three of the
    // words can become OK for this kind.
    const Words allOk{{"mnfStatus", "OK"},
                      {"wbStatus", "OK"},
                      {"lsStatus", "OK"},
                      {"afStatus", "NOT_AVAILABLE"},
                      {"pdafStatus", "NOT_AVAILABLE"}};
    cases.push_back(otp_case("example", OtpImageBuilder::example().image(), allOk));
    cases.push_back(otp_case("three valid pages", otp([](OB &) {}), allOk));

    // Information page 0, 1 or 2 chosen, and none; a page whose WB block is
    // broken only matters when it is the chosen one.
    const auto brokenWb = [](size_t page) {
        // Despite its name this breaks nothing: it returns the position of the fourth byte of the
        // page's white-balance block, for flip() to change. The byte lies outside the CRC that
        // decides the page choice, so a page broken there can still be chosen.
        return info(page, zubcal::otp_crc_info(OtpCrcId::Wb).first + 3);
    };
    // Page 0 is valid, so the search ends there and the damage in page 1 has no effect.
    cases.push_back(otp_case("info page 0 chosen, page 1 WB broken",
                             otp_unsealed([&](OB &b) { flip(b.bytes(), brokenWb(1)); }), allOk));
    cases.push_back(otp_case("info page 1 chosen: page 0 CRC", otp_unsealed([&](OB &b) {
                                 // This flip makes page 0 fail the CRC of the page search. The
                                 // next one breaks its white balance as well, so a wbStatus of OK
                                 // proves that the values came from page 1.
                                 flip(b.bytes(), info(0, zubcal::kOtpTableRevisionOffset));
                                 flip(b.bytes(), brokenWb(0));
                             }),
                             allOk));
    cases.push_back(otp_case("info page 1 chosen: page 0 not flagged, page 1 WB broken",
                             otp_unsealed([&](OB &b) {
                                 // Only page 0's information CRC is renewed. Without that the page
                                 // would be refused for its CRC, and the row would not test the
                                 // flag.
                                 b.setInfoFlag(0, 0x00).sealBlock(OtpCrcId::Info, 0);
                                 flip(b.bytes(), brokenWb(1));
                             }),
                             {{"mnfStatus", "OK"}, {"wbStatus", "CRC_FAILURE"}}));
    // The flag is compared as a whole byte. 0x41 contains the valid value 0x40 as a bit and is
    // still refused, so the search passes pages 0 and 1 and ends at page 2.
    cases.push_back(otp_case("info page 2 chosen",
                             otp([](OB &b) { b.setInfoFlag(0, 0x41).setInfoFlag(1, 0x00); }),
                             allOk));
    cases.push_back(
        otp_case("no info page", otp([](OB &b) {
                     // With every flag cleared and every CRC intact, no page is chosen and both
                     // decoders that depend on the information page report CRC_FAILURE. Lens
                     // shading has its own page search and stays OK.
                     for (size_t p = 0; p < zubcal::kOtpPageCount; ++p) {
                         b.setInfoFlag(p, 0x00);
                     }
                 }),
                 {{"mnfStatus", "CRC_FAILURE"}, {"wbStatus", "CRC_FAILURE"}, {"lsStatus", "OK"}}));
    // Once a page is chosen its blocks are final: a broken white balance in page 0 does not make
    // the decoder fall back to the intact copy in page 1.
    cases.push_back(otp_case("chosen page's WB CRC broken, page 1 intact",
                             otp_unsealed([&](OB &b) { flip(b.bytes(), brokenWb(0)); }),
                             {{"mnfStatus", "OK"}, {"wbStatus", "CRC_FAILURE"}}));

    // Lens-shading page choice.
    cases.push_back(otp_case("lsc page 1 chosen", otp_unsealed([](OB &b) {
                                 // Byte 100 lies inside the range 0-1768 that the lens-shading
                                 // page CRC covers, so page 0 is passed over and page 1, an exact
                                 // copy, is used.
                                 flip(b.bytes(), OB::pageOffset(OtpPageKind::Lsc, 0, 100));
                             }),
                             allOk));
    cases.push_back(otp_case("no lsc page", otp([](OB &b) {
                                 // Three different wrong flags, among them 0xFF with every bit
                                 // set, which would pass if the flag were tested by a mask. The
                                 // information page is untouched, so white balance stays OK.
                                 b.setLscFlag(0, 0x00).setLscFlag(1, 0xFF).setLscFlag(2, 0x04);
                             }),
                             {{"lsStatus", "CRC_FAILURE"}, {"wbStatus", "OK"}}));

    // White balance of the chosen page: limits from overlapping windows
    // (34-35, 35-36, 36-37, 37-38) outside every CRC.
    using Limits = std::array<uint8_t, zubcal::kOtpWbLimitBytes>;
    const struct {
        const char *name;
        // Neighbouring limits share a byte. {0, 0x32, 0, 0x1E, 0} reads as 0x0032, 0x3200, 0x001E,
        // 0x1E00, that is 0.05, 12.8, 0.03 and 7.68, which leaves the upper bounds practically
        // open. {0, 0, 0x32, 0, 0x1E} moves the small values to the two maxima.
        Limits limits;  // R/G min 0, R/G max 0.05, B/G min 12.8, B/G max 0.03 unless given
        // With a golden R/G of 0.5 and a maximum of 0.05, 0x2333 (9011 / 16384 = 0.54999) is the
        // last code that passes and 0x2334 (0.55005) the first that fails. In the last row B/G
        // 3.99 is below the maximum of 7.68, so only the golden value of 0 can refuse it.
        zubcal::OtpWbCodes golden, unit;
        const char *status;
    } wb[] = {
        {"unit R/G on golden + max",
         {0, 0, 0x32, 0, 0x1E},
         {0x2000, 0x2800, 0x4000},
         {0x2333, 0x2666, 0x4010},
         "OK"},
        {"unit R/G above golden + max",
         {0, 0, 0x32, 0, 0x1E},
         {0x2000, 0x2800, 0x4000},
         {0x2334, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"unit R/G below golden",
         {0, 0, 0x32, 0, 0x1E},
         {0x2000, 0x2800, 0x4000},
         {0x1FFF, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"unit B/G above golden + max",
         {0, 0, 0x32, 0, 0x1E},
         {0x2000, 0x2800, 0x4000},
         {0x2100, 0x2A00, 0x4010},
         "LIMIT_FAILURE"},
        {"example limits, unit R/G below 0.45",
         {0, 0x32, 0, 0x1E, 0},
         {0x2000, 0x2800, 0x4000},
         {0x1CCC, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"example limits, unit R/G 0.75",
         {0, 0x32, 0, 0x1E, 0},
         {0x2000, 0x2800, 0x4000},
         {0x3000, 0x2666, 0x4010},
         "OK"},
        {"golden Gr/Gb 0",
         {0, 0x32, 0, 0x1E, 0},
         {0x2000, 0x2800, 0},
         {0x2100, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"golden R/G 0, unit R/G within max",
         {0, 0x32, 0, 0x1E, 0},
         {0, 0x2800, 0x4000},
         {0x0100, 0x2666, 0x4010},
         "LIMIT_FAILURE"},
        {"golden B/G 0, unit B/G 3.99",
         {0, 0x32, 0, 0x1E, 0},
         {0x2000, 0, 0x4000},
         {0x2100, 0xFFFF, 0x4010},
         "LIMIT_FAILURE"},
    };
    for (const auto &w : wb) {
        cases.push_back(otp_case(
            std::string("wb ") + w.name, otp([&](OB &b) {
                // Only page 0 is changed. It keeps its valid flag and is sealed by otp(), so it
                // remains the chosen page and its numbers are the ones judged.
                b.setWbLimitBytes(0, w.limits).setWbGolden(0, w.golden).setWbUnit(0, w.unit);
            }),
            {{"wbStatus", w.status}}));
    }

    // One byte short, one byte long, empty, and the size of the EEPROM image. The two words
    // without an OTP block stay NOT_AVAILABLE even though nothing can be decoded.
    for (size_t size : {6026u, 6028u, 0u, 5351u}) {
        std::vector<uint8_t> image = OtpImageBuilder::example().image();
        image.resize(size, 0);
        cases.push_back(otp_case("size " + std::to_string(size), image,
                                 {{"mnfStatus", "UNKNOWN_FAILURE"},
                                  {"wbStatus", "UNKNOWN_FAILURE"},
                                  {"lsStatus", "UNKNOWN_FAILURE"},
                                  {"afStatus", "NOT_AVAILABLE"},
                                  {"pdafStatus", "NOT_AVAILABLE"}}));
    }
    return cases;
}

std::vector<Case> all_cases() {
    // The rows are built afresh on each call, images included; the parameterised suite and the
    // describe test below each make their own set.
    std::vector<Case> cases = dw_cases();
    std::ranges::move(otp_cases(), std::back_inserter(cases));
    return cases;
}

class CheckAgreesWithPlugin : public ::testing::TestWithParam<Case> {};

// Each row goes through two independent routes: the host check on the bytes, and a decode by the
// plug-in itself. Both status records must agree in every word, not just in those the row names.
TEST_P(CheckAgreesWithPlugin, StatusWordForWord) {
    const Case &c = GetParam();
    const zubcal::ImageCheck check = zubcal::check_image(c.image, kind_ops(c.kind).check);
    // The kind is given outright because the image cannot tell it: some rows hold a wrong length,
    // or the length that belongs to the other kind.
    zubcal::DecodeOptions options;
    options.kind = c.kind;
    const zubcal::DecodeResult decoded = zubcal::decode_image(c.image, options);

    const Json predicted = zubcal::record_json(check.status);
    const Json reported = zubcal::record_json(decoded.status);
    // Comparing the indented text instead of the objects lets a failure show which status line
    // differs.
    EXPECT_EQ(predicted.dump(1), reported.dump(1));
    EXPECT_EQ(check.allOk(), decoded.allOk());
    // Agreement alone would not notice an image that misses its purpose, as both sides could
    // report the same unintended status. This pins the row to the path it was built for.
    for (const auto &[word, name] : c.expected) {
        EXPECT_EQ(reported[word], name) << word << ": the image does not take the path named";
    }
    // A refusal always says why; a block predicted OK has nothing to say.
    for (const auto &b : check.blocks) {
        // The comparison works in both directions: a refused block with an empty reason fails, and
        // so does an OK block that carries one.
        EXPECT_EQ(b.reason.empty(), b.status == OK) << b.word.name << ": " << b.reason;
    }
}

INSTANTIATE_TEST_SUITE_P(RefusalPaths, CheckAgreesWithPlugin, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // The prefix is needed because both kinds have rows with the same
                             // name, such as "example" and "size 0", and GoogleTest does not
                             // accept duplicate names in a suite.
                             std::string name =
                                 std::string(zubcal::plugin_info(info.param.kind).shortName) + "_" +
                                 info.param.name;
                             for (char &ch : name) {
                                 // GoogleTest names should hold only letters, digits and
                                 // underscores. "af 403 / 102" becomes "af_403___102", so two rows
                                 // of a kind must differ in more than punctuation. The cast keeps
                                 // a negative char from reaching isalnum, which is undefined for
                                 // it.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Every refusal image of its kind's size is described in full: composing the
// description gives the image back, broken references and all.
TEST(ImageCheck, EveryRefusalImageDescribesAndComposesBack) {
    for (const Case &c : all_cases()) {
        // Rows of the wrong size are left out, as a description is made of a whole image of its
        // kind.
        if (c.image.size() != zubcal::plugin_info(c.kind).imageSize) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zubcal::compose_image(zubcal::describe_image(c.image, kind_ops(c.kind).image)),
                  c.image);
    }
}

// ---- What the check reads -------------------------------------------------

const zubcal::BlockCheck &block(const zubcal::ImageCheck &c, std::string_view word) {
    // The word must be one that the check has a block for, since the search result is dereferenced
    // as it stands. The reference points into c, so c has to outlive it.
    return *std::find_if(c.blocks.begin(), c.blocks.end(),
                         [&](const zubcal::BlockCheck &b) { return b.word.name == word; });
}

// A gain map too wide for the record is a size refusal, not a limit
// failure, and the reason names the bound that failed.
TEST(ImageCheck, PdafWidthBoundIsUnknownFailureWithItsReason) {
    DwImageBuilder b = DwImageBuilder::example();
    // 26x6 has 156 entries, fewer than the example's 17x13 = 221, so neither the height nor the
    // room in the image can be what refuses it.
    const auto c = zubcal::check_image(b.setGainMapSize(26, 6).seal().bytes(),
                                       kind_ops(PluginKind::Dw9763S5k3l6).check);
    const auto &pdaf = block(c, "pdafStatus");
    EXPECT_EQ(pdaf.status, UNKNOWN_FAILURE);
    EXPECT_EQ(pdaf.reason, "gain-map width <= 25: 26 <= 25 fails");
    // The size refusal does not hide the CRCs: both are still listed, the gain map's first.
    ASSERT_EQ(pdaf.crcs.size(), 2u);
    EXPECT_EQ(pdaf.crcs[0].name, "pdaf_gain");
    EXPECT_EQ(pdaf.crcs[1].name, "pdaf_dcc");
}

// The values of a refused block are still read, as the decoders form them:
// the unit R/G 0x1CCC (0.449951171875) against golden 0.5 - 0.05.
TEST(ImageCheck, ValuesOfAWhiteBalanceLimitFailure) {
    DwImageBuilder b = DwImageBuilder::example();
    b.setWbUnit({0x1CCC, 0x2666, 0x4010}).seal();
    const auto c = zubcal::check_image(b.bytes(), kind_ops(PluginKind::Dw9763S5k3l6).check);
    EXPECT_EQ(block(c, "wbStatus").reason,
              "unit R/G >= golden R/G - R/G min: 0.44995117 >= 0.45 fails");
    const Json v = zubcal::image_check_values(c);
    EXPECT_EQ(v["wbUnitRGCode"], 0x1CCC);
    EXPECT_EQ(v["wbGoldenGrGbCode"], 0x4000);
    // Exact equality is sound here: a code divided by 16384 has no rounding, and 7372 / 16384 is
    // exactly 0.449951171875.
    EXPECT_EQ(v["wbUnitRG"].get<double>(), 0.449951171875);
    EXPECT_EQ(v["wbGoldenBG"].get<double>(), 0.625);
    // The thousandths are divided in double, narrowed to float and only then subtracted in float.
    // The comparison is exact, so the expected value has to take the same steps in the same order.
    EXPECT_EQ(v["wbRGLow"].get<float>(), 0.5f - static_cast<float>(50 / 1000.0));
    EXPECT_EQ(v["wbBGHigh"].get<float>(), 0.625f + static_cast<float>(30 / 1000.0));
    // The refusal of the white balance does not stop the other blocks: their values are read and
    // listed as usual.
    EXPECT_EQ(v["afInfCode"], 102);
    EXPECT_EQ(v["afMacroCode"], 403);
    EXPECT_EQ(v["pdafGainSize"], "17x13");
    EXPECT_EQ(v["pdafDccSize"], "8x6");
    // In the order of the batch columns.
    std::vector<std::string> keys;
    for (const auto &[key, value] : v.items()) keys.push_back(key);
    const auto names = zubcal::image_check_value_names();
    // Given both ends of both ranges, std::equal also compares the lengths, so a missing or
    // additional key fails like a misplaced one.
    EXPECT_TRUE(std::equal(keys.begin(), keys.end(), names.begin(), names.end()));
}

// OTP: the limits come from the chosen page's five bytes, read as four
// overlapping windows; with no valid page, from page 0; no AF or PDAF.
TEST(ImageCheck, OtpValuesFromTheChosenPage) {
    OtpImageBuilder b = otp_three_pages();
    // Five different bytes make each window distinct, so a window shifted by one byte would show
    // up in the codes below.
    const uint8_t limits[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    // Clearing page 0's flag moves the choice to page 1, which is why the limits are written
    // there.
    b.setInfoFlag(0, 0).setWbLimitBytes(1, limits).seal();
    auto c = zubcal::check_image(b.bytes(), kind_ops(PluginKind::S5k4h7Otp).check);
    ASSERT_EQ(c.infoPage, 1u);
    EXPECT_EQ(c.infoPages[0].verdict, zubcal::PageVerdict::NotFlagged);
    // The search stopped at page 1, so page 2 has no verdict of its own, although it would have
    // been valid.
    EXPECT_EQ(c.infoPages[2].verdict, zubcal::PageVerdict::NotExamined);
    EXPECT_EQ(c.wb->limitCodes, (std::array<uint16_t, 4>{0x0102, 0x0203, 0x0304, 0x0405}));
    const Json j = zubcal::image_check_json(c);
    EXPECT_EQ(j["pages"]["info"]["selected"], 1);
    EXPECT_EQ(j["pages"]["info"]["pages"][0]["verdict"], "not flagged 0x40");
    EXPECT_EQ(j["pages"]["lsc"]["selected"], 0);
    EXPECT_TRUE(j["blocks"][0]["reason"].is_null());
    Json v = zubcal::image_check_values(c);
    // Values that the kind does not have are absent from the object instead of being present as
    // null.
    EXPECT_FALSE(v.contains("afInfCode"));
    EXPECT_FALSE(v.contains("pdafGainSize"));

    // Page 0 was already cleared above, so this leaves no valid information page at all.
    b.setInfoFlag(1, 0).setInfoFlag(2, 0).seal();
    c = zubcal::check_image(b.bytes(), kind_ops(PluginKind::S5k4h7Otp).check);
    EXPECT_FALSE(c.infoPage);
    // Page 0 is used only to have values to show. No page is chosen, and so the block lists no CRC
    // either.
    EXPECT_EQ(c.wb->page, 0u);
    EXPECT_EQ(block(c, "wbStatus").crcs.size(), 0u);
}

// An image of the wrong size is not read at all.
TEST(ImageCheck, WrongSizeReadsNothing) {
    const std::vector<uint8_t> image(100, 0xFF);
    const auto c = zubcal::check_image(image, kind_ops(PluginKind::Dw9763S5k3l6).check);
    // None of the three value groups is filled in, so a reader of the check must test for them
    // before use.
    EXPECT_FALSE(c.wb || c.af || c.pdaf);
    EXPECT_TRUE(zubcal::image_check_values(c).empty());
    EXPECT_EQ(block(c, "lsStatus").reason, "the image is 100 bytes, the plug-in takes 5351");
}

}  // namespace
