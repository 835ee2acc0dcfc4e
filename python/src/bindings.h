// The parts of the Python module `zubcal._zubcal`, each added by its own
// file, and what they share.
#pragma once

#include <pybind11/pybind11.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/decode_options.h>
#include <zub_cal_host/load/image_file.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zubcal::python {

namespace py = pybind11;

void bind_errors(py::module_ &m);
void bind_decode(py::module_ &m);
void bind_check(py::module_ &m);
void bind_image(py::module_ &m);
void bind_lot_summary(py::module_ &m);
void bind_lot_rows(py::module_ &m);
void bind_batch(py::module_ &m);
void bind_decode_process(py::module_ &m);
// Raises Python's OSError subclass for `errnum` (FileNotFoundError, ...)
// with errno, strerror and filename set.
[[noreturn]] void raise_os_error(int errnum, const py::object &filename);
// Raises zubcal.FileError, "NAME: PROBLEM", with filename and strerror set:
// a path that is no file to read (a FIFO, a device).
[[noreturn]] void raise_file_error(const std::string &name, const std::string &problem,
                                   const py::object &filename);

// Keyword arguments checked as the tool checks its options (TypeError for
// the wrong type, ValueError out of range, each naming the argument): a
// count of bytes (None: not given) from `least` to the largest image a
// named plug-in takes; seconds a decode may take; worker processes (None:
// one per core); a flag; a plug-in ('dw', 'otp' or a file, str or
// os.PathLike).
std::optional<uint64_t> byte_argument(const py::object &value, const char *name, uint64_t least);
double timeout_argument(const py::object &value);
int jobs_argument(const py::object &value);
bool flag_argument(const py::object &value, const char *name);
std::optional<std::string> plugin_argument(const py::object &value);
// The decode options every image function takes: the plug-in and where the
// image lies in its file.
DecodeOptions decode_options(const py::object &plugin, const py::object &offset,
                             const py::object &length);
// A plug-in argument that must name a built kind ('dw', 'otp'): for verify
// and seal, which read the image themselves.
PluginKind kind_argument(const py::object &plugin, const std::string &what);

// An image given as a path (str or os.PathLike) or as its bytes (bytes,
// bytearray, memoryview, a numpy array or any buffer), read as the tool
// reads a file: the whole file, and where the image lies in it. A path is
// named as the tool names it; bytes are named "-", as standard input is. A
// path that cannot be read raises Python's OSError subclass for it, or
// FileError.
using ImageSource = PlacedImage;
ImageSource read_source(const py::object &source, const DecodeOptions &options);

// decode_image(image, options) in the package's decode process, on a fresh
// instance, with the GIL released while it waits (called with it held).
// Throws as DecodeProcess::decode does, and KeyboardInterrupt on Ctrl-C.
DecodeResult decode_in_process(std::span<const uint8_t> image, const DecodeOptions &options,
                               double timeout, const std::string &name);

// A plain record (a host record, no pointers) as the bytes of its layout
// and back: its pickled state. The bytes are checked for the record's size.
template <typename Record>
py::bytes record_bytes(const Record &record) {
    return {reinterpret_cast<const char *>(&record), sizeof record};
}
template <typename Record>
Record record_from_bytes(const py::bytes &state) {
    const std::string bytes = state;
    if (bytes.size() != sizeof(Record)) throw py::value_error("not a pickled record");
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// A file name as Python gives file names: its bytes decoded as os.fsdecode
// does (the file system's encoding, undecodable bytes as surrogate
// escapes), so that open() and zubcal.decode() take it back; from its
// bytes, or from the text the tool names it by (file_name_text).
py::object file_name(const std::string &bytes);
py::object file_name_of_text(const std::string &text);

// "name='text'" with the text as Python's repr writes it, for a repr.
std::string repr_field(const char *name, const py::object &value);

// The blocks that are not OK, for a repr: "lsStatus CRC_FAILURE, ..." or
// "all OK".
std::string verdict_text(const CalStatus &status, const std::vector<StatusWord> &decoded);

}  // namespace zubcal::python
