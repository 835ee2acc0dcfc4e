// The image check: a calibration image read on the host, without the
// plug-in, and the status word each decoder will report for it.
//
// Every decoder runs the same course (size, then integrity, then decoding
// and limits; the first test that fails decides its word). The check follows
// that course from the image bytes alone, with its own reading of the layout
// (each kind's layout of named offsets) and the same single-precision
// arithmetic, so that its prediction equals what a fresh load of the plug-in
// reports, word for word. It also keeps what it read on the way (CRC
// readings, page choices, the values the limits test) so that a refusal can
// be explained without the plug-in's log.
//
//     const zubcal::ImageCheck c = zubcal::check_image(image, zubcal::kind_ops(kind).check);
//     if (!c.allOk()) for (const auto &b : c.blocks) ... b.word.name, b.status, b.reason
//
// `zubcal verify`, the batch rows and a differential fuzz target share it.
#pragma once

#include <zub_cal/cal_status.h>
#include <zub_cal_host/check/check_kind.h>
#include <zub_cal_host/core/json.h>
#include <zub_cal_host/core/status_words.h>
#include <zub_cal_host/load/plugin.h>
#include <zub_cal_host/text/batch_columns.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zubcal {

// A CRC-protected range of the image and both readings of its CRC-16 with
// polynomial 0x8005; a decoder accepts the stored reference when it equals
// either of them.
struct CrcCheck {
    std::string_view name;  // "mnf", "af", "wb", "lsc", "pdaf_gain", "pdaf_dcc", "info"
    uint32_t first = 0;     // first image byte covered
    uint32_t length = 0;    // bytes covered; the reference is the two bytes behind them
    uint16_t reference = 0;
    uint16_t umts = 0;  // CRC-16/UMTS: no reflection
    uint16_t arc = 0;   // CRC-16/ARC: reflected in and out
    bool matches() const { return reference == umts || reference == arc; }
};

// One test a decoder makes on the values it decoded: `value op bound`.
struct LimitTest {
    std::string name;     // "unit R/G >= golden - min", "gain-map width <= 25", ...
    double value = 0;     // what the image holds (a single-precision ratio widened exactly)
    std::string_view op;  // "<", "<=", ">=", "!="
    double bound = 0;
    bool passed = false;
};

// What the decoder of one status word will do with the image.
struct BlockCheck {
    StatusWord word;
    // The CRCs its decoder tests, in the order it tests them; empty when the
    // size is wrong and for the OTP decoders whose integrity is the page
    // choice alone.
    std::vector<CrcCheck> crcs;
    // Its tests after the CRC, in its order; empty when it has none or the
    // image was not read.
    std::vector<LimitTest> tests;
    int32_t status = NOT_AVAILABLE;  // the predicted CalStatusCode
    std::string reason;              // the test that decides a failure, in words
};

// How the OTP page search treats one page.
enum class PageVerdict { Selected, CrcMismatch, NotFlagged, NotExamined };
std::string_view page_verdict_name(PageVerdict verdict);  // "selected", "CRC mismatch", ...

struct PageCheck {
    size_t page = 0;
    uint8_t flag = 0;  // page byte 0; 0x40 marks a valid page
    CrcCheck crc;      // the page CRC, which decides the choice together with the flag
    PageVerdict verdict = PageVerdict::NotExamined;
};

// The white-balance fields as stored and as the decoders form them.
struct WbReading {
    std::optional<size_t> page;  // OTP: the information page read
    // Q2.14 codes, R/G, B/G, Gr/Gb.
    std::array<uint16_t, 3> unitCodes{}, goldenCodes{};
    std::array<float, 3> unit{}, golden{};
    // Thousandths: R/G min, R/G max, B/G min, B/G max.
    std::array<uint16_t, 4> limitCodes{};
    std::array<float, 4> limits{};
    // The window the unit ratio must lie in, bounds included: golden - min,
    // golden + max, in single precision.
    float rgLow = 0, rgHigh = 0, bgLow = 0, bgHigh = 0;
};

struct AfReading {
    uint16_t infPos = 0;  // 10-bit actuator codes
    uint16_t macroPos = 0;
};

struct PdafReading {
    uint16_t mapWidth = 0, mapHeight = 0;
    uint16_t dccWidth = 0, dccHeight = 0;
    uint64_t gainMapsEnd = 0;  // first image byte past the right gain map
    uint64_t dccMapEnd = 0;    // first image byte past the DCC map
};

struct ImageCheck {
    explicit ImageCheck(const CheckKindOps &ops) : kind(ops.kind), kindOps(&ops) {}

    PluginKind kind;
    const CheckKindOps *kindOps;  // the kind's own parts of the check, its text and JSON
    uint32_t imageSize = 0;
    uint32_t expectedSize = 0;
    bool sizeRight() const { return imageSize == expectedSize; }

    // OTP, right size: every page of each kind as the search meets it, and
    // the page chosen (none when no page is valid).
    std::vector<PageCheck> infoPages, lscPages;
    std::optional<size_t> infoPage, lscPage;

    // What the image holds, read whenever the size is right, whatever the
    // CRCs say. The OTP white-balance fields come from the chosen
    // information page, or from page 0 when no page is valid.
    std::optional<WbReading> wb;
    std::optional<AfReading> af;      // EEPROM only
    std::optional<PdafReading> pdaf;  // EEPROM only

    // One entry per status word the plug-in writes, in word order.
    std::vector<BlockCheck> blocks;
    // Every word as the status report will give it after each decoder ran
    // once on a fresh load: NOT_AVAILABLE where no decoder writes.
    CalStatus status{};

    bool allOk() const;
};

// Checks `image` as the plug-in of `kind` reads it, whatever its size (a
// wrong size makes every decoder refuse it).
ImageCheck check_image(std::span<const uint8_t> image, const CheckKindOps &kind);

// What an image of the right size holds, read as check_image reads it but
// without the CRCs the decoders test: for a caller that already has the
// plug-in's verdict and wants only the numbers behind it. The OTP page
// search still runs (its page CRCs decide where the numbers are).
struct ImageValues {
    std::optional<WbReading> wb;
    std::optional<AfReading> af;
    std::optional<PdafReading> pdaf;
};
// Nothing is read from an image of the wrong size.
ImageValues read_image_values(std::span<const uint8_t> image, const CheckKindOps &kind);

// The check as JSON: plug-in, sizes, "status" in the shape of the decode's
// ({"mnfStatus": "OK", ...}, all eight words), every block with its CRCs,
// tests and reason, the OTP page choice, and the values (image_check_values).
Json image_check_json(const ImageCheck &check);

// The values read from the image under the names of a batch row: stored WB
// codes and the ratios formed from them, the unit-ratio window, AF codes and
// PDAF sizes; only those that were read.
Json image_check_values(const ImageCheck &check);
// Their names, in column order.
std::span<const std::string_view> image_check_value_names();

// A map's size (see batch_columns.h) as text and JSON: "17x13".
std::string map_size_text(const MapSize &size);
void to_json(Json &out, const MapSize &size);

// The values read from the image, in column order (the batch columns of
// ColumnSource::Image), each a stored code, a number or a map size; absent
// where it was not read.
using ImageValue = std::variant<uint64_t, double, MapSize>;

// One of them: its batch column, its kind and how it is taken from what the
// image holds (none when that part was not read). The fields, in column
// order, are the only readers of these values; a new one is a new batch
// column of ColumnSource::Image and a new field.
struct ImageValueField {
    BatchColumn column;
    ValueKind kind;
    std::optional<ImageValue> (*value)(const ImageValues &values);
    constexpr std::string_view name() const { return column_info(column).name; }
};
inline constexpr size_t kImageValueCount = kImageColumnCount;
std::span<const ImageValueField, kImageValueCount> image_value_fields();

using ImageValueList = std::array<std::optional<ImageValue>, kImageValueCount>;
ImageValueList image_value_list(const ImageValues &values);

// The check as tables for a terminal: CRCs, pages, tests and the predicted
// status words with their reasons.
std::string image_check_text(const ImageCheck &check);

}  // namespace zubcal
