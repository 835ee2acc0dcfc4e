// An image argument: a path, read as the tool reads a file, or the image's
// bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/run/image_row.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>

#include "bindings.h"

namespace zubcal::python {
namespace {

// A bytes object is not a path here: it is taken as the image itself.
bool is_path(const py::object &source) {
    const py::module_ os = py::module_::import("os");
    return py::isinstance<py::str>(source) ||
           py::isinstance(source, os.attr("PathLike").cast<py::object>());
}

// What Python's own open() would raise for `path` is raised as it would
// be, before the host reads the file: a missing or unreadable file, a
// folder. What is left for the host is the size, and a file that is no
// regular file, which is never opened (a FIFO would wait for a writer).
void require_a_file(const std::string &path, const std::string &name, const py::object &filename,
                    size_t maxSize) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) raise_os_error(errno, filename);
    if (S_ISDIR(st.st_mode)) raise_os_error(EISDIR, filename);
    if (!S_ISREG(st.st_mode)) raise_file_error(name, image_file_problem(st, maxSize), filename);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) raise_os_error(errno, filename);
    ::close(fd);
}

// Bytes that name a file are far more likely a path given as bytes than an
// image: the refusal of their size says so.
std::optional<std::string> path_in_bytes(const std::vector<uint8_t> &bytes) {
    if (bytes.size() > PATH_MAX || std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) {
        return std::nullopt;
    }
    std::string path(bytes.begin(), bytes.end());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return path;
}

// Whether a buffer holds bytes: items of one unsigned byte ('B', in any
// byte order, or 'c').
bool holds_bytes(const Py_buffer &view) {
    std::string_view format = view.format == nullptr ? "B" : view.format;
    if (!format.empty() && std::string_view("@=<>!").find(format[0]) != std::string_view::npos) {
        format.remove_prefix(1);
    }
    return view.itemsize == 1 && (format == "B" || format == "c");
}

std::string type_name(const py::object &value) {
    return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

}  // namespace

ImageSource read_source(const py::object &source, const DecodeOptions &options) {
    ImageSource read;
    if (is_path(source)) {
        // File names are bytes, as the file system has them.
        const py::module_ os = py::module_::import("os");
        const std::string path = os.attr("fsencode")(source).cast<std::string>();
        if (path.find('\0') != std::string::npos) {
            // Image data read as text, most likely: named by its length
            // alone, as no path holds a NUL.
            throw py::value_error("image is a " + type_name(source) + " of " +
                                  std::to_string(py::len(os.attr("fspath")(source))) +
                                  " characters with a NUL, which no path holds: give an "
                                  "image's contents as bytes");
        }
        read.name = file_name_text(path);
        require_a_file(path, read.name, os.attr("fspath")(source), image_size_limit(options));
        py::gil_scoped_release unlocked;
        read.bytes = read_image_file(path, options);
    } else {
        if (!PyObject_CheckBuffer(source.ptr())) {
            throw py::type_error(
                "image must be a path (str or os.PathLike) or the image's bytes (bytes, "
                "bytearray, memoryview, a numpy array or any buffer), not " +
                type_name(source));
        }
        read.name = "-";
        // Any buffer, of any item type and layout (a strided numpy view),
        // as its bytes in C order.
        Py_buffer view{};
        if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_FULL_RO) != 0) {
            throw py::error_already_set();
        }
        if (!holds_bytes(view)) {
            const std::string format = view.format == nullptr ? "B" : view.format;
            PyBuffer_Release(&view);
            const std::string items = py::hasattr(source, "dtype")
                                          ? py::str(source.attr("dtype")).cast<std::string>()
                                          : "items of format '" + format + "'";
            throw py::type_error(
                "image must be bytes or an array of 8-bit unsigned integers (uint8), not " +
                type_name(source) + " of " + items);
        }
        read.bytes.resize(static_cast<size_t>(view.len));
        PyBuffer_ToContiguous(read.bytes.data(), &view, view.len, 'C');
        PyBuffer_Release(&view);
        // Refused as a file of these bytes would be.
        if (read.bytes.empty()) {
            throw Error(read.name, "the image is empty");
        }
        if (read.bytes.size() > image_size_limit(options)) {
            throw Error(read.name, too_large_text(read.bytes.size(), image_size_limit(options),
                                                  read.bytes, options.words));
        }
        if (!is_image_size(read.bytes.size(), options)) {
            if (const auto path = path_in_bytes(read.bytes)) {
                throw Error(read.name, unknown_size_text(read.bytes.size(), {}, options.words) +
                                           "; these bytes name the file " + file_name_text(*path) +
                                           ", and bytes are an image's contents: give a path as "
                                           "a str or os.PathLike");
            }
        }
    }
    return place_image(std::move(read.name), std::move(read.bytes), options);
}

}  // namespace zubcal::python
