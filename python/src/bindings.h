// The parts of the Python module `zubcal._zubcal`, each added by its own
// file, and what they share.
#pragma once

#include <pybind11/pybind11.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/decode_options.h>
#include <zub_cal_host/load/error.h>
#include <zub_cal_host/load/image_file.h>

#include <cstdint>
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

// A problem reading an input file (missing, unreadable, a FIFO or a
// folder, too large): raised as zubcal.FileError, an OSError.
class FileProblem : public Error {
  public:
    using Error::Error;
};

// The decode options every image function takes: the plug-in ("dw", "otp"
// or a plug-in file) and where the image lies in its file.
DecodeOptions decode_options(const std::optional<std::string> &plugin,
                             std::optional<uint64_t> offset, std::optional<uint64_t> length);

// An image given as a path (str, bytes or os.PathLike) or as its bytes
// (bytes, bytearray, memoryview or any buffer), read as the tool reads a
// file: the whole file, and where the image lies in it. A path is named as
// the tool names it; bytes are named "-", as standard input is.
using ImageSource = PlacedImage;
ImageSource read_source(const py::object &source, const DecodeOptions &options);

// decode_image(image, options) in the package's decode process, on a fresh
// instance, with the GIL released while it waits (called with it held).
// Throws as DecodeWorker::decode does, and KeyboardInterrupt on Ctrl-C.
DecodeResult decode_in_process(std::span<const uint8_t> image, const DecodeOptions &options,
                               double timeout, const std::string &name);

// The default for `timeout`: seconds a decode may take before it is
// stopped as hung, as the tool's --timeout.
inline constexpr double kDefaultTimeoutSeconds = 10;

}  // namespace zubcal::python
