/*
 * Turns what a Python caller passes as an image into owned bytes with a name and a place. A path
 * is read from disk and any other buffer is copied; both then go through place_image, so offset
 * and length work alike for them. Failures to read a file become FileProblem, while bad bytes
 * raise a plain Error.
 */
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin_choice.h>
#include <zub_cal_host/text/text_escape.h>

#include "bindings.h"

namespace zubcal::python {
namespace {

// A bytes object is not a path here: it is taken as the image itself.
bool is_path(const py::object &source) {
    const py::module_ os = py::module_::import("os");
    return py::isinstance<py::str>(source) ||
           py::isinstance(source, os.attr("PathLike").cast<py::object>());
}

}  // namespace

DecodeOptions decode_options(const std::optional<std::string> &plugin,
                             std::optional<uint64_t> offset, std::optional<uint64_t> length) {
    DecodeOptions options;
    options.offset = offset;
    options.length = length;
    if (plugin) {
        apply_plugin_option(*plugin, options);
    }
    return options;
}

ImageSource read_source(const py::object &source, const DecodeOptions &options) {
    ImageSource read;
    if (is_path(source)) {
        // File names are bytes, as the file system has them.
        const py::object fsencoded = py::module_::import("os").attr("fsencode")(source);
        const std::string path = fsencoded.cast<std::string>();
        read.name = file_name_text(path);
        try {
            // The GIL is released for the file read only. Leaving the try block, also by an
            // exception, takes it back before the handler runs.
            py::gil_scoped_release unlocked;
            read.bytes = read_image_file(path, options);
        } catch (const Error &e) {
            throw FileProblem(read.name, e.text_beside(read.name));
        }
    } else {
        if (!PyObject_CheckBuffer(source.ptr())) {
            throw py::type_error(
                "an image is a path (str or os.PathLike) or its bytes (bytes, "
                "bytearray, memoryview), not " +
                py::str(py::type::of(source).attr("__name__")).cast<std::string>());
        }
        read.name = "-";
        const py::buffer_info info = py::reinterpret_borrow<py::buffer>(source).request();
        const auto *data = static_cast<const uint8_t *>(info.ptr);
        const size_t size = static_cast<size_t>(info.size * info.itemsize);
        if (size == 0) {
            throw Error(read.name, "the image is empty");
        }
        // Checked before the copy, so an oversized buffer costs no memory.
        if (size > image_size_limit(options)) {
            throw Error(read.name, "larger than any image (" +
                                       std::to_string(image_size_limit(options)) + " bytes)");
        }
        read.bytes.assign(data, data + size);
    }
    return place_image(std::move(read.name), std::move(read.bytes), options);
}

}  // namespace zubcal::python
