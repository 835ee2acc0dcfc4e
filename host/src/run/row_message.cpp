// The typed row as bytes.
#include <zub_cal_host/core/wire.h>
#include <zub_cal_host/run/row_message.h>

namespace zubcal {
namespace {

// A cell as bytes: its alternative's index, then its value.
void put_cell(WireWriter &w, const RowCell &value) {
    w.put(static_cast<uint8_t>(value.index()));
    std::visit(
        [&](const auto &v) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) w.put(v);
        },
        value);
}

// Reads the value of alternative `index`; false when there is none such.
template <size_t Index = 0>
bool get_cell(WireReader &r, size_t index, RowCell &value) {
    if constexpr (Index < std::variant_size_v<RowCell>) {
        if (index != Index) return get_cell<Index + 1>(r, index, value);
        using T = std::variant_alternative_t<Index, RowCell>;
        if constexpr (std::is_same_v<T, std::monostate>) {
            value = std::monostate{};
        } else {
            T v{};
            r.get(v);
            value = std::move(v);
        }
        return true;
    } else {
        return false;
    }
}

}  // namespace

std::string typed_row_bytes(const ImageRow &row) {
    std::string out;
    WireWriter w(out);
    w.put(row.file);
    w.put(row.plugin);
    w.put(row.imageSize);
    w.put(row.error);
    w.put(row.ok);
    w.put(row.status);
    w.put(static_cast<uint32_t>(row.values.size()));
    for (const RowCell &value : row.values) put_cell(w, value);
    w.put(row.contentHash);
    w.put(row.noImageSize);
    w.put(row.sha256);
    w.put(row.fileSize);
    return out;
}

bool read_typed_row(std::string_view text, ImageRow &row) {
    WireReader r(text);
    r.get(row.file);
    r.get(row.plugin);
    r.get(row.imageSize);
    r.get(row.error);
    r.get(row.ok);
    r.get(row.status);
    uint32_t count = 0;
    r.get(count);
    if (!r.ok() || count > kValueColumnCount) return false;
    row.values.resize(count);
    for (RowCell &value : row.values) {
        uint8_t index = 0;
        r.get(index);
        if (!r.ok() || !get_cell(r, index, value)) return false;
    }
    r.get(row.contentHash);
    r.get(row.noImageSize);
    r.get(row.sha256);
    r.get(row.fileSize);
    return r.ok() && r.atEnd();
}

// A row message: the image as the lot statistics see it, then the row's text.
}  // namespace zubcal
