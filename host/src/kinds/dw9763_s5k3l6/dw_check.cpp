// Reading a DW9763/S5K3L6 EEPROM image the way each decoder does and
// predicting its status word.
#include <zub_cal/cal_records.h>
#include <zub_cal_host/check/check_course.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_layout.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_ops.h>

namespace zubcal::kinds::dw9763_s5k3l6 {

using namespace check_course;

namespace {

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

}  // namespace

ImageValues read_values(std::span<const uint8_t> image) {
    const std::array<uint16_t, 4> limitCodes{image[kDwWbLimitsOffset], image[kDwWbLimitsOffset + 1],
                                             image[kDwWbLimitsOffset + 2],
                                             image[kDwWbLimitsOffset + 3]};
    return {
        read_wb(image, kDwWbGoldenOffset, kDwWbUnitOffset, limitCodes),
        AfReading{af_position(image, kDwAfInfinityOffset), af_position(image, kDwAfMacroOffset)},
        read_pdaf(image)};
}

void check(std::span<const uint8_t> image, ImageCheck &c) {
    const ImageValues values = read_values(image);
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

}  // namespace zubcal::kinds::dw9763_s5k3l6
