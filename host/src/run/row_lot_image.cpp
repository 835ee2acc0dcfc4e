// A batch row as the lot statistics see it, taken by column id.
#include <zub_cal_host/run/image_row.h>

namespace zubcal {

LotImage row_lot_image(const ImageRow &row) {
    LotImage m;
    m.file = row.file;
    m.plugin = row.plugin;
    m.error = row.error;
    m.ok = row.ok;
    m.contentHash = row.contentHash;
    m.noImageSize = row.noImageSize;
    m.status = row.status;
    // An empty cell holds no string_view, so a row without a serial number leaves the field as
    // constructed.
    const CellView serial = row_cell(row, BatchColumn::SerialNumber);
    if (const auto *text = std::get_if<std::string_view>(&serial))
        m.serialNumber = std::string(*text);
    add_row_values(m, [&](BatchColumn column) -> std::optional<double> {
        const size_t at = value_index(column);
        // A row from batch_error_row has no values, so every column asked for here gives nullopt.
        if (at >= row.values.size()) return std::nullopt;
        const RowCell &c = row.values[at];
        if (const auto *x = std::get_if<double>(&c)) return *x;
        // Integers become doubles, exact up to 2^53; a cell of another type, such as text, gives
        // no number.
        if (const auto *n = std::get_if<uint64_t>(&c)) return double(*n);
        if (const auto *n = std::get_if<int64_t>(&c)) return double(*n);
        return std::nullopt;
    });
    return m;
}

}  // namespace zubcal
