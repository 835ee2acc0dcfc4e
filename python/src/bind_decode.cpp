// zubcal.decode and the Image it returns: the records as typed objects,
// the maps as numpy arrays over the records' own memory.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <zub_cal_host/run/decode_process.h>
#include <zub_cal_host/text/decode_json.h>
#include <zub_cal_host/text/record_json.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "bindings.h"
#include "decode_result.h"

namespace zubcal::python {
namespace {

// A read-only array over `data`, kept alive by `owner` (the record's
// Python object): no copy, no Python object per entry.
template <typename T>
py::array read_only_array(const T *data, std::vector<py::ssize_t> shape, const py::object &owner) {
    // The empty strides make numpy work out row-by-row steps from the shape, so `data` must be
    // contiguous. Passing `owner` as the base is what makes this a view: without a base pybind11
    // copies the data. Numpy holds a reference to the base for as long as the array lives.
    py::array array(py::dtype::of<T>(), std::move(shape), {}, data, owner);
    // A view over a base that is not itself an array starts out writable, so the flag is cleared
    // here. Otherwise an assignment in Python would change the record behind its read-only
    // properties.
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

// A PDAF map on its stated grid (height rows of width entries), or flat
// when the grid does not fit the record's room.
py::array pdaf_map(std::span<const uint16_t> map, uint16_t width, uint16_t height,
                   const py::object &owner) {
    // The width is widened first because two uint16_t values multiply as int, which 65535 * 65535
    // overflows. The test for an empty map matters because a 0 x 0 grid also equals a size of 0;
    // such a map takes the flat path and comes out with shape (0,).
    if (size_t{width} * height == map.size() && !map.empty()) {
        // Height comes first because the rows are the outer axis: 12 entries with width 4 and
        // height 3 give shape (3, 4), and entry [2, 1] is map[2 * 4 + 1], or map[9].
        return read_only_array(map.data(), {height, width}, owner);
    }
    // All the entries are still handed out when the stated grid disagrees with their number: 12
    // entries with a stated 5 x 3 give shape (12,). The cast is needed because a braced list
    // refuses the narrowing from size_t to a signed size.
    return read_only_array(map.data(), {static_cast<py::ssize_t>(map.size())}, owner);
}

// Each entry of kStatusWords pairs a name with a pointer to a member of CalStatus, so this loop
// follows the table without naming a word itself. A Python dict keeps insertion order, so the keys
// appear in table order.
py::dict status_dict(const CalStatus &status) {
    py::dict words;
    for (const auto &word : kStatusWords) {
        words[py::str(std::string(word.name))] = status_name(status.*word.field);
    }
    return words;
}

// Both to_json() and to_dict() take their content from here, so the two cannot drift apart. The
// name is added here because the decode result does not supply it to decode_json; it is the
// printable form that `file_text` returns, not the one `file` returns.
std::string decode_json_text(const DecodedImage &image) {
    Json out = decode_json(image.result);
    out["file"] = image.name;
    // The arguments ask for an indent of two spaces and leave non-ASCII characters unescaped. The
    // replace handler puts U+FFFD where a string is not valid UTF-8; the default handler would
    // throw, and one bad byte in a text would cost the caller the whole document.
    return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

// A record the plug-in filled, or None: when its decoder did not run, and
// when it refused the block (the record then holds zeros, which are no
// values; to_dict() still shows them).
template <typename Record>
py::object record_of(const py::object &self, std::optional<Record> DecodeResult::*member,
                     int32_t CalStatus::*word) {
    // The cast yields a reference to the C++ object inside `self`, not a copy. The pointer
    // returned below relies on that, because it points into this same object.
    const auto &image = self.cast<const DecodedImage &>();
    const auto &record = image.result.*member;
    // The optional is tested first, then the status word. A record that is present with a status
    // other than OK also gives None, so callers never receive its values through the properties.
    if (!record || image.result.status.*word != OK) return py::none();
    // No copy is made: the Python record points into the Image, and reference_internal keeps
    // `self` alive as long as the record is. An array taken from the record holds the record in
    // turn, so array, record and Image form a chain, and `del image` leaves the array valid. The
    // optional must therefore not be reset or reassigned once the Image has been handed out.
    return py::cast(&*record, py::return_value_policy::reference_internal, self);
}

// How each record is shown: the values a reader looks for first.
std::string mnf_repr(const MnfData &r) {
    // The texts go through mnf_text, as the properties do, and then through Python's repr, so they
    // appear quoted and escaped.
    return "Mnf(" + repr_field("serial_number", py::str(mnf_text(r.serialNumber))) + ", " +
           repr_field("part_number", py::str(mnf_text(r.partNumber))) + ", " +
           repr_field("manufacture_date", py::str(mnf_text(r.manufactureDate))) + ")";
}

std::string wb_repr(const WBData &r) {
    return "Wb(" + repr_field("r_over_g", py::float_(r.rOverG)) + ", " +
           repr_field("b_over_g", py::float_(r.bOverG)) + ", " +
           repr_field("gr_over_gb", py::float_(r.grOverGb)) + ")";
}

std::string af_repr(const AFData &r) {
    return "Af(" + repr_field("inf_pos", py::int_(r.infPos)) + ", " +
           repr_field("macro_pos", py::int_(r.macroPos)) + ")";
}

// Only the shape of the tables is shown, since the values would flood a console:
// Lsc(table_size=221, tables (4, 13, 17)). The shape comes from the same constants as the `tables`
// array, while table_size is read from the record.
std::string lsc_repr(const LSCData &r) {
    return "Lsc(" + repr_field("table_size", py::int_(r.tableSize)) + ", tables (" +
           std::to_string(LSC_TABLE_COUNT) + ", " + std::to_string(kLscGridHeight) + ", " +
           std::to_string(kLscGridWidth) + "))";
}

// Sizes are written rows first, in the order of a numpy shape. They are the sizes the record
// states, so a map whose entries do not fill that grid is still a flat array when it is read.
std::string pdaf_repr(const PDAFData &r) {
    return "Pdaf(" + repr_field("version", py::int_(r.version)) + ", gain maps " +
           std::to_string(r.mapHeight) + " x " + std::to_string(r.mapWidth) + ", dcc " +
           std::to_string(r.dccHeight) + " x " + std::to_string(r.dccWidth) + ")";
}

// A record's class: read-only values, its repr, and its pickled state, the
// bytes of its layout (a record holds no pointers).
template <typename Record>
py::class_<Record> record_class(py::module_ &m, const char *name, const char *doc,
                                std::string (*repr)(const Record &)) {
    // No constructor is bound, so Python code cannot build a record by calling the class; records
    // come from an Image or from a pickle. The class is returned so that each caller can chain its
    // own properties onto it.
    py::class_<Record> c(m, name, doc);
    // An unpickled record is an object of its own, with no Image behind it, and its arrays then
    // keep just that record alive. The state follows the memory layout, so adding, removing or
    // reordering fields of a record struct changes what a pickle contains.
    c.def("__repr__", repr)
        .def(py::pickle([](const Record &r) { return record_bytes(r); },
                        [](const py::bytes &state) { return record_from_bytes<Record>(state); }));
    return c;
}

// A record type has to be registered before record_of can cast it to Python; an unregistered type
// raises a TypeError when the property is read. The types are bound here in one place, ahead of
// the Image class that hands them out.
void bind_records(py::module_ &m) {
    // These are computed properties rather than def_readonly because each field must pass through
    // mnf_text first. The text is made anew at each read, so it shares no memory with the record.
    record_class<MnfData>(m, "Mnf", "Manufacturing information: the ten texts of the record.",
                          mnf_repr)
        .def_property_readonly("integrator",
                               [](const MnfData &r) { return mnf_text(r.integrator); })
        .def_property_readonly("serial_number",
                               [](const MnfData &r) { return mnf_text(r.serialNumber); })
        .def_property_readonly("table_revision",
                               [](const MnfData &r) { return mnf_text(r.tableRevision); })
        .def_property_readonly("part_number",
                               [](const MnfData &r) { return mnf_text(r.partNumber); })
        .def_property_readonly("actuator_id",
                               [](const MnfData &r) { return mnf_text(r.actuatorId); })
        .def_property_readonly("lens_id", [](const MnfData &r) { return mnf_text(r.lensId); })
        .def_property_readonly("factory_id", [](const MnfData &r) { return mnf_text(r.factoryId); })
        .def_property_readonly("manufacture_line",
                               [](const MnfData &r) { return mnf_text(r.manufactureLine); })
        .def_property_readonly("manufacture_date",
                               [](const MnfData &r) { return mnf_text(r.manufactureDate); });
    record_class<WBData>(m, "Wb", "White balance: the unit's ratios over the golden module's.",
                         wb_repr)
        .def_readonly("data_valid", &WBData::dataValid, "1: the decoder filled the record.")
        .def_readonly("preset_code", &WBData::presetCode, "3 in a filled record.")
        .def_readonly("r_over_g", &WBData::rOverG, "Unit R/G over golden R/G.")
        .def_readonly("b_over_g", &WBData::bOverG, "Unit B/G over golden B/G.")
        .def_readonly("gr_over_gb", &WBData::grOverGb, "Unit Gr/Gb over golden Gr/Gb.");
    record_class<AFData>(m, "Af", "Auto focus: actuator codes (0-1023) for infinity and macro.",
                         af_repr)
        .def_readonly("data_valid", &AFData::dataValid, "1: the decoder filled the record.")
        .def_readonly("macro_pos", &AFData::macroPos, "Actuator code at macro.")
        .def_readonly("inf_pos", &AFData::infPos, "Actuator code at infinity.")
        .def_readonly("preset_value1", &AFData::presetValue1)
        .def_readonly("preset_value2", &AFData::presetValue2);
    // The scalar fields are bound by member pointer, but `tables` needs a function that receives
    // the Python object itself, because the array has to name that object as its owner.
    record_class<LSCData>(m, "Lsc", "Lens shading: four gain tables on a 17 x 13 grid.", lsc_repr)
        .def_readonly("data_valid", &LSCData::dataValid, "1: the decoder filled the record.")
        .def_readonly("preset_code", &LSCData::presetCode, "3 in a filled record.")
        .def_readonly("table_size", &LSCData::tableSize, "Entries per table (221).")
        .def_property_readonly(
            "tables",
            [](const py::object &self) {
                const auto &r = self.cast<const LSCData &>();
                // The pointer to the first entry stands for the whole block, read as 4 * 13 * 17 =
                // 884 consecutive values. Entry [t, row, col] lies at t * 221 + row * 17 + col, so
                // [1, 2, 3] is value 221 + 34 + 3 = 258. The three constants must keep matching
                // the record's array, since nothing checks the shape against it at run time.
                return read_only_array(&r.gainTables[0][0],
                                       {LSC_TABLE_COUNT, kLscGridHeight, kLscGridWidth}, self);
            },
            "float32 array (4, 13, 17): the four tables, row by row in record order; a view "
            "of the record, read-only.");
    // The width and height fields state the grids on which the three map properties are laid out.
    // Code that indexes a map by row and column should look at its `ndim` first, because pdaf_map
    // falls back to one dimension.
    record_class<PDAFData>(m, "Pdaf", "PDAF: left and right gain maps and the DCC map.", pdaf_repr)
        .def_readonly("data_valid", &PDAFData::dataValid, "1: the decoder filled the record.")
        .def_readonly("version", &PDAFData::version)
        .def_readonly("map_width", &PDAFData::mapWidth, "Gain-map entries per row.")
        .def_readonly("map_height", &PDAFData::mapHeight, "Gain-map rows.")
        .def_readonly("dcc_factor", &PDAFData::dccFactor)
        .def_readonly("dcc_width", &PDAFData::dccWidth, "DCC-map entries per row.")
        .def_readonly("dcc_height", &PDAFData::dccHeight, "DCC-map rows.")
        .def_property_readonly(
            "left_gain",
            [](const py::object &self) {
                const auto &r = self.cast<const PDAFData &>();
                // The left and right maps share mapWidth and mapHeight; the DCC map has a width
                // and height of its own.
                return pdaf_map(pdaf_left_map(r), r.mapWidth, r.mapHeight, self);
            },
            "uint16 array (map_height, map_width): the left gain map, read-only.")
        .def_property_readonly(
            "right_gain",
            [](const py::object &self) {
                const auto &r = self.cast<const PDAFData &>();
                return pdaf_map(pdaf_right_map(r), r.mapWidth, r.mapHeight, self);
            },
            "uint16 array (map_height, map_width): the right gain map, read-only.")
        .def_property_readonly(
            "dcc",
            [](const py::object &self) {
                const auto &r = self.cast<const PDAFData &>();
                return pdaf_map(pdaf_dcc_map(r), r.dccWidth, r.dccHeight, self);
            },
            "uint16 array (dcc_height, dcc_width): the DCC map, read-only.");
    // LogLine is registered before Image, so that the `log` property can convert its vector to a
    // Python list and its signature can show the Python name of the type.
    py::class_<LogLine>(m, "LogLine", "One line the plug-in logged.")
        .def_readonly("priority", &LogLine::priority, "2 verbose .. 7 fatal; 4 info, 6 error.")
        .def_readonly("tag", &LogLine::tag)
        .def_readonly("function", &LogLine::function, "The routine that issued the line.")
        .def_readonly("line", &LogLine::sourceLine, "Its source line.")
        .def_readonly("message", &LogLine::message, "The text after 'function:line '.")
        .def_readonly("text", &LogLine::text, "The whole text, 'function:line message'.")
        .def("__repr__",
             [](const LogLine &l) {
                 // The letter is made into a one-character string so that + joins text. The line's
                 // text goes through Python's repr, which keeps a line break or a quote inside it
                 // from breaking up the output.
                 return "LogLine(" + std::string(1, priority_letter(l.priority)) + " " + l.tag +
                        " " + py::repr(py::str(l.text)).cast<std::string>() + ")";
             })
        .def(py::pickle(
            [](const LogLine &l) {
                // This order has to stay the same as in the function below, which reads the items
                // back by position.
                return py::make_tuple(l.priority, l.tag, l.function, l.sourceLine, l.message,
                                      l.text);
            },
            [](const py::tuple &t) {
                // The braces fill LogLine in the order its fields are declared, so reordering the
                // struct means changing both functions. A tuple that is too short or holds a wrong
                // type raises at the item access or the cast, and no half-filled line results.
                return LogLine{t[0].cast<int>(),         t[1].cast<std::string>(),
                               t[2].cast<std::string>(), t[3].cast<int>(),
                               t[4].cast<std::string>(), t[5].cast<std::string>()};
            }));
}

}  // namespace

// The value is formatted by Python, so a string gets quotes and escapes and a number does not: the
// str A1 gives serial_number='A1', the int 5 gives version=5.
std::string repr_field(const char *name, const py::object &value) {
    return std::string(name) + "=" + py::repr(value).cast<std::string>();
}

// Only the words in `decoded` are looked at, so the status of a block that was not decoded does
// not appear as a failure. An empty list gives "all OK".
std::string verdict_text(const CalStatus &status, const std::vector<StatusWord> &decoded) {
    std::string failed;
    for (const StatusWord &word : decoded) {
        if (status.*word.field == OK) continue;
        // The separator goes in front of each entry but the first. Two failed words X and Y give
        // "X CRC_FAILURE, Y CRC_FAILURE", with no trailing comma to remove.
        failed += (failed.empty() ? "" : ", ") + std::string(word.name) + " " +
                  status_name(status.*word.field);
    }
    return failed.empty() ? "all OK" : failed;
}

void bind_decode(py::module_ &m) {
    bind_records(m);
    // The holder is a shared_ptr because decode() and the unpickling function below both return
    // one; the holder declared here has to match what they return.
    py::class_<DecodedImage, std::shared_ptr<DecodedImage>>(
        m, "Image", "One image decoded by a fresh instance of its plug-in.")
        .def_property_readonly(
            "file", [](const DecodedImage &i) { return file_name_of_text(i.name); },
            "The image's file as os.listdir gives it (os.fsdecode of its bytes), which open() "
            "and decode() take back; '-' for bytes.")
        .def_property_readonly(
            "file_text", [](const DecodedImage &i) { return i.name; },
            "The image's file as the tool prints it (undecodable bytes as \\xHH).")
        .def_property_readonly(
            "plugin", [](const DecodedImage &i) { return i.result.pluginName; },
            "'dw', 'otp', or the file name of a plug-in given by path.")
        .def_property_readonly(
            "size", [](const DecodedImage &i) { return i.result.imageSize; },
            "The image's size in bytes.")
        .def_property_readonly(
            "status", [](const DecodedImage &i) { return status_dict(i.result.status); },
            "The eight status words by name, each its status ('OK', 'CRC_FAILURE', ...).")
        .def_property_readonly(
            "ok", [](const DecodedImage &i) { return i.result.allOk(); },
            "Whether every block that was decoded reports OK.")
        .def_property_readonly(
            "mnf",
            [](const py::object &self) {
                // The record and its status word are paired by hand in each of these five
                // properties. The words share one type, so a wrong pairing would compile and hide
                // or show a record by the state of another block.
                return record_of(self, &DecodeResult::mnf, &CalStatus::mnfStatus);
            },
            "The manufacturing record; None when its decoder did not run or refused the block.")
        .def_property_readonly(
            "wb",
            [](const py::object &self) {
                return record_of(self, &DecodeResult::wb, &CalStatus::wbStatus);
            },
            "The white-balance record; None when its decoder did not run or refused the block.")
        .def_property_readonly(
            "af",
            [](const py::object &self) {
                return record_of(self, &DecodeResult::af, &CalStatus::afStatus);
            },
            "The auto-focus record; None when its decoder did not run or refused the block.")
        .def_property_readonly(
            "lsc",
            [](const py::object &self) {
                // The status word for this record is spelled lsStatus, without the c of the
                // record's own name.
                return record_of(self, &DecodeResult::lsc, &CalStatus::lsStatus);
            },
            "The lens-shading record; None when its decoder did not run or refused the block.")
        .def_property_readonly(
            "pdaf",
            [](const py::object &self) {
                return record_of(self, &DecodeResult::pdaf, &CalStatus::pdafStatus);
            },
            "The PDAF record; None when its decoder did not run or refused the block.")
        .def_property_readonly(
            "log", [](const DecodedImage &i) { return i.result.log; },
            "The plug-in's log lines, in order.")
        .def("to_json", &decode_json_text,
             "The decode as JSON text: the same document as `zubcal decode --json`.")
        .def(
            "to_dict",
            [](const DecodedImage &i) {
                // Going through the text keeps the dict equal to what a reader of the JSON gets.
                // Each call builds a new dict, so changing it does not affect the Image.
                return py::module_::import("json").attr("loads")(decode_json_text(i));
            },
            "The decode as a dict: to_json() read back.")
        .def("__repr__",
             [](const DecodedImage &i) {
                 // The file appears as the `file` property gives it, so it can be pasted back into
                 // open(). The verdict covers just the blocks from decodedBlocks().
                 return "Image(" + repr_field("plugin", py::str(i.result.pluginName)) + ", " +
                        repr_field("file", file_name_of_text(i.name)) + ", " +
                        verdict_text(i.result.status, i.result.decodedBlocks()) + ")";
             })
        // A copy (pickle, deepcopy) holds the whole result: records, status,
        // log lines.
        .def(py::pickle(
            [](const DecodedImage &i) {
                // The result travels as bytes because it is binary data; a plain std::string would
                // be converted to a Python str, which requires valid UTF-8.
                return py::make_tuple(i.name, py::bytes(decode_result_bytes(i.result)));
            },
            [](const py::tuple &state) {
                auto image = std::make_shared<DecodedImage>();
                image->name = state[0].cast<std::string>();
                // The cast from bytes to std::string takes them unchanged, zero bytes included.
                // When the reader returns false the new image is dropped and the caller gets a
                // ValueError, so a partly read result never reaches Python.
                if (!read_decode_result(state[1].cast<std::string>(), image->result)) {
                    throw py::value_error("not a pickled zubcal.Image");
                }
                return image;
            }));

    // The parameters arrive as plain objects so that the helpers below can check them and name the
    // offending argument, where pybind11 would report just a mismatch with the signature.
    m.def(
        "decode",
        [](const py::object &source, const py::object &plugin, const py::object &offset,
           const py::object &length, const py::object &debug, const py::object &timeout) {
            // The options, the debug flag and the timeout are converted before the source is read,
            // so a bad value among them raises without the image file being opened.
            DecodeOptions options = decode_options(plugin, offset, length);
            options.debug = flag_argument(debug, "debug");
            const double seconds = timeout_argument(timeout);
            const ImageSource read = read_source(source, options);
            auto image = std::make_shared<DecodedImage>();
            image->name = read.name;
            // `read` stays in scope until this call returns, which matters because read.image() is
            // taken from it. The name goes along as well as the bytes, and the result is stored
            // only on success: an exception here leaves no Image behind.
            image->result = decode_in_process(read.image(), options, seconds, read.name);
            return image;
        },
        py::arg("image"), py::kw_only(), py::arg("plugin") = py::none(),
        py::arg("offset") = py::none(), py::arg("length") = py::none(), py::arg("debug") = false,
        py::arg("timeout") = kDefaultTimeoutSeconds,
        R"(Decode one image through its plug-in, on a fresh instance in the package's
decode process (a child process started by the first decode).

image: a path (str or os.PathLike) or the image's bytes (bytes, bytearray,
    memoryview, a numpy array or any buffer).
plugin: 'dw', 'otp' or the path of a plug-in file (str or os.PathLike); by
    default chosen by the image's size.
offset, length: where the image lies in a whole-chip dump (bytes, up to
    1048576; length at least 1).
debug: set the plug-in's debug property for the load.
timeout: seconds the decode may take before the plug-in is stopped (0.001
    to 86400).

Returns an Image. Raises FileNotFoundError, PermissionError or
IsADirectoryError for a path that cannot be read, FileError (an OSError)
for a FIFO or a device, ImageError (a ValueError) for a size no plug-in
takes, PluginError for a plug-in file that does not load, PluginCrashed or
PluginTimeout (PluginErrors) when the plug-in crashes or hangs, TypeError or
ValueError naming the argument for an argument the tool would refuse.)");
}

}  // namespace zubcal::python
