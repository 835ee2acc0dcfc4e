// A batch's rows as typed columns, made from the rows the workers sent
// (never from their CSV text): the package's __init__ turns them into a
// pandas.DataFrame, or into a list of dicts without pandas.
#include <pybind11/numpy.h>
#include <zub_cal/cal_status.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/run/image_row.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bindings.h"
#include "lot_run_result.h"

namespace zubcal::python {
namespace {

// The codes of a status column: NOT_AVAILABLE (-1) up to UNKNOWN_FAILURE.
constexpr int32_t kFirstStatus = NOT_AVAILABLE;
constexpr int32_t kLastStatus = UNKNOWN_FAILURE;

// One column as handed to Python: (name, kind, values, missing). Kinds:
// "text" (a list of str or None), "date" (the same, texts that are dates
// as the record writes them, "2024/5/17"), "count" (int64 values and a bool
// mask of the missing), "number" (float64, NaN where missing), "bool" and "status"
// (int8 codes into status_names(), -1 where the decoder did not run).
class Columns {
  public:
    explicit Columns(size_t rows) : rows_(rows) {}

    template <typename Text>
    void text(const std::string &name, Text text, const char *kind = "text") {
        py::list values(rows_);
        for (size_t i = 0; i < rows_; ++i) values[i] = text(i);
        add(name, kind, values, py::none());
    }

    template <typename Count>
    void count(const std::string &name, Count count) {
        py::array_t<int64_t> values(static_cast<py::ssize_t>(rows_));
        py::array_t<bool> missing(static_cast<py::ssize_t>(rows_));
        auto v = values.mutable_unchecked<1>();
        auto m = missing.mutable_unchecked<1>();
        for (size_t i = 0; i < rows_; ++i) {
            const std::optional<int64_t> n = count(i);
            v(i) = n.value_or(0);
            m(i) = !n;
        }
        add(name, "count", values, missing);
    }

    template <typename Number>
    void number(const std::string &name, Number number) {
        py::array_t<double> values(static_cast<py::ssize_t>(rows_));
        auto v = values.mutable_unchecked<1>();
        for (size_t i = 0; i < rows_; ++i) {
            v(i) = number(i).value_or(std::numeric_limits<double>::quiet_NaN());
        }
        add(name, "number", values, py::none());
    }

    template <typename Flag>
    void flag(const std::string &name, Flag flag) {
        py::array_t<bool> values(static_cast<py::ssize_t>(rows_));
        auto v = values.mutable_unchecked<1>();
        for (size_t i = 0; i < rows_; ++i) v(i) = flag(i);
        add(name, "bool", values, py::none());
    }

    template <typename Status>
    void status(const std::string &name, Status status) {
        py::array_t<int8_t> codes(static_cast<py::ssize_t>(rows_));
        auto c = codes.mutable_unchecked<1>();
        for (size_t i = 0; i < rows_; ++i) {
            const std::optional<int32_t> code = status(i);
            const bool known = code && *code >= kFirstStatus && *code <= kLastStatus;
            c(i) = known ? static_cast<int8_t>(*code - kFirstStatus) : int8_t{-1};
        }
        add(name, "status", codes, py::none());
    }

    py::list take() { return std::move(columns_); }

  private:
    void add(const std::string &name, const char *kind, const py::object &values,
             const py::object &missing) {
        columns_.append(py::make_tuple(name, kind, values, missing));
    }
    size_t rows_;
    py::list columns_;
};

// A view of a cell as the column's kind holds it; none when the cell is
// empty. A cell of another type is a row made wrong, not a missing value:
// taken as none, it would empty the column in the frame unseen.
template <typename T>
std::optional<T> cell_as(const ImageRow &row, BatchColumn column) {
    const CellView cell = row_cell(row, column);
    if (std::holds_alternative<std::monostate>(cell)) return std::nullopt;
    if (const auto *value = std::get_if<T>(&cell)) return *value;
    throw std::logic_error("batch column " + std::string(column_info(column).name) + " of " +
                           row.file + ": a cell of another type than the column's kind");
}

// Every batch column, in column order, each rendered as its kind; the
// frame's own columns beside them: the file's name as the file system
// gives it (beside its text), and whether the file is an image at all.
py::list row_columns(const LotResult &lot) {
    const std::vector<ImageRow> &rows = lot.rows;
    Columns out(rows.size());
    for (const BatchColumnInfo &column : kBatchColumns) {
        const std::string name(column.name);
        const BatchColumn id = column.id;
        switch (column.kind) {
            case ValueKind::Text:
            case ValueKind::Date:
                if (id == BatchColumn::File) {
                    out.text("file", [&](size_t i) { return file_name(lot.inputs[i].path); });
                    out.text("fileText", [&](size_t i) { return py::str(rows[i].file); });
                    break;
                }
                out.text(
                    name,
                    [&](size_t i) -> py::object {
                        const auto text = cell_as<std::string_view>(rows[i], id);
                        return text ? py::object(py::str(text->data(), text->size()))
                                    : py::object(py::none());
                    },
                    column.kind == ValueKind::Date ? "date" : "text");
                break;
            case ValueKind::Count:
                out.count(name, [&](size_t i) -> std::optional<int64_t> {
                    const auto n = cell_as<uint64_t>(rows[i], id);
                    if (!n) return std::nullopt;
                    return static_cast<int64_t>(*n);
                });
                break;
            case ValueKind::Number:
                out.number(name, [&](size_t i) { return cell_as<double>(rows[i], id); });
                break;
            case ValueKind::Size:
                // Two integer columns: a size is compared and filtered by
                // its parts.
                for (const bool width : {true, false}) {
                    out.count(name + (width ? "Width" : "Height"),
                              [&](size_t i) -> std::optional<int64_t> {
                                  const auto s = cell_as<MapSize>(rows[i], id);
                                  if (!s) return std::nullopt;
                                  return width ? s->width : s->height;
                              });
                }
                break;
            case ValueKind::Flag:
                out.flag(name,
                         [&](size_t i) { return cell_as<bool>(rows[i], id).value_or(false); });
                if (id == BatchColumn::Ok) {
                    out.flag("image", [&](size_t i) { return !rows[i].noImageSize; });
                }
                break;
            case ValueKind::Status:
                out.status(name, [&](size_t i) -> std::optional<int32_t> {
                    const auto status = cell_as<StatusCell>(rows[i], id);
                    if (!status) return std::nullopt;
                    return status->code;
                });
                break;
        }
    }
    return out.take();
}

}  // namespace

py::object file_name(const std::string &bytes) {
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<py::ssize_t>(bytes.size())));
}

py::object file_name_of_text(const std::string &text) { return file_name(file_name_bytes(text)); }

void bind_lot_rows(py::module_ &m) {
    m.def("_row_columns", &row_columns, py::arg("lot"),
          "A batch's rows as typed columns: [(name, kind, values, missing)].");
    m.def(
        "_status_names",
        [] {
            py::list names;
            for (int32_t code = kFirstStatus; code <= kLastStatus; ++code) {
                names.append(status_name(code));
            }
            return names;
        },
        "The five status names, in code order: the categories of a status column.");
}

}  // namespace zubcal::python
