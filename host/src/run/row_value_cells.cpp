#include "row_value_cells.h"

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace zubcal {
namespace {

// What a row's value cells are taken from: the decode, what the image
// holds as read on the host, and each shading table's summary, worked out
// once for its two columns.
struct RowSource {
    const DecodeResult &result;
    const ImageValues &image;
    std::array<std::optional<LscTableSummary>, LSC_TABLE_COUNT> lsc;
};

// How one value column's cell is taken; an empty cell where there is no value.
using CellOf = RowCell (*)(const RowSource &source);

template <auto Field>
RowCell mnf_cell(const RowSource &s) {
    const DecodeResult &r = s.result;
    if (!r.mnf || r.status.mnfStatus != OK) return {};
    return mnf_text((*r.mnf).*Field);
}

template <auto Field>
RowCell af_cell(const RowSource &s) {
    const DecodeResult &r = s.result;
    if (!r.af || r.af->dataValid != 1) return {};
    return uint64_t{(*r.af).*Field};
}

template <auto Field>
RowCell wb_cell(const RowSource &s) {
    const DecodeResult &r = s.result;
    if (!r.wb || r.wb->dataValid != 1) return {};
    return double{(*r.wb).*Field};
}

template <size_t Table>
RowCell lsc_centre_cell(const RowSource &s) {
    if (!s.lsc[Table]) return {};
    return double{s.lsc[Table]->centre};
}

template <size_t Table>
RowCell lsc_corner_ratio_cell(const RowSource &s) {
    if (!s.lsc[Table]) return {};
    const auto ratio = lsc_corner_ratio(*s.lsc[Table]);
    return ratio ? RowCell(*ratio) : RowCell();
}

const PDAFData *valid_pdaf(const RowSource &s) {
    const DecodeResult &r = s.result;
    return r.pdaf && r.pdaf->dataValid == 1 ? &*r.pdaf : nullptr;
}

template <auto Map>
RowCell pdaf_mean_cell(const RowSource &s) {
    const PDAFData *pdaf = valid_pdaf(s);
    if (pdaf == nullptr) return {};
    const std::span<const uint16_t> map = Map(*pdaf);
    if (map.empty()) return {};
    return summarize_map(map).mean;
}

template <auto Width, auto Height>
RowCell pdaf_size_cell(const RowSource &s) {
    const PDAFData *pdaf = valid_pdaf(s);
    if (pdaf == nullptr) return {};
    return MapSize{(*pdaf).*Width, (*pdaf).*Height};
}

// An image value, read on the host by the image check's fields.
template <size_t Index>
RowCell image_value_cell(const RowSource &s) {
    std::optional<ImageValue> value = image_value_fields()[Index].value(s.image);
    if (!value) return {};
    return std::visit([](auto &&v) -> RowCell { return std::move(v); }, std::move(*value));
}

// The cells of the decoded columns, in the order of their batch columns.
struct DecodedCell {
    BatchColumn column;
    CellOf cell;
};
static_assert(LSC_TABLE_COUNT == 4, "one centre and one corner-ratio column per shading table");
using enum BatchColumn;
constexpr DecodedCell kDecodedCells[] = {
    {SerialNumber, mnf_cell<&MnfData::serialNumber>},
    {PartNumber, mnf_cell<&MnfData::partNumber>},
    {Integrator, mnf_cell<&MnfData::integrator>},
    {LensId, mnf_cell<&MnfData::lensId>},
    {ManufactureDate, mnf_cell<&MnfData::manufactureDate>},
    {InfPos, af_cell<&AFData::infPos>},
    {MacroPos, af_cell<&AFData::macroPos>},
    {ROverG, wb_cell<&WBData::rOverG>},
    {BOverG, wb_cell<&WBData::bOverG>},
    {GrOverGb, wb_cell<&WBData::grOverGb>},
    {LscCentre0, lsc_centre_cell<0>},
    {LscCentre1, lsc_centre_cell<1>},
    {LscCentre2, lsc_centre_cell<2>},
    {LscCentre3, lsc_centre_cell<3>},
    {LscCornerRatio0, lsc_corner_ratio_cell<0>},
    {LscCornerRatio1, lsc_corner_ratio_cell<1>},
    {LscCornerRatio2, lsc_corner_ratio_cell<2>},
    {LscCornerRatio3, lsc_corner_ratio_cell<3>},
    {PdafMap, pdaf_size_cell<&PDAFData::mapWidth, &PDAFData::mapHeight>},
    {DccMap, pdaf_size_cell<&PDAFData::dccWidth, &PDAFData::dccHeight>},
    {PdafLeftMean, pdaf_mean_cell<pdaf_left_map>},
    {PdafRightMean, pdaf_mean_cell<pdaf_right_map>},
    {DccMean, pdaf_mean_cell<pdaf_dcc_map>},
};
// The cells follow the columns by place: a column left out or moved would
// fill its neighbours' cells.
static_assert(
    std::size(kDecodedCells) == kFirstImageColumn - kFirstValueColumn &&
        [] {
            for (size_t i = 0; i < std::size(kDecodedCells); ++i) {
                if (column_index(kDecodedCells[i].column) != kFirstValueColumn + i) return false;
            }
            return true;
        }(),
    "one cell per decoded batch column, in column order");

template <size_t... Index>
std::array<CellOf, kValueColumnCount> all_cells(std::index_sequence<Index...>) {
    std::array<CellOf, kValueColumnCount> all{};
    for (size_t i = 0; i < std::size(kDecodedCells); ++i) all[i] = kDecodedCells[i].cell;
    size_t at = std::size(kDecodedCells);
    ((all[at++] = image_value_cell<Index>), ...);
    return all;
}

// How every value cell is taken, in value column order.
const std::array<CellOf, kValueColumnCount> &value_cell_functions() {
    static const auto cells = all_cells(std::make_index_sequence<kImageValueCount>());
    return cells;
}

}  // namespace

// The image is read as the plug-in that decoded the row reads it, when the
// image has its size; the plug-in's status words already say which blocks
// held, so no CRC is computed again.
void value_cells(std::span<const uint8_t> image, const DecodeResult &r, std::vector<RowCell> &v) {
    auto kind = plugin_by_name(r.pluginName);
    if (!kind) {
        kind = plugin_for_image_size(image.size());
    }
    const ImageValues stored =
        kind ? read_image_values(image, kind_ops(*kind).check) : ImageValues{};
    RowSource source{r, stored, {}};
    if (r.lsc && r.lsc->dataValid == 1) {
        for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
            source.lsc[k] = summarize_lsc_table(r.lsc->gainTables[k]);
        }
    }
    const auto &cells = value_cell_functions();
    v.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        v[i] = cells[i](source);
    }
}

}  // namespace zubcal
