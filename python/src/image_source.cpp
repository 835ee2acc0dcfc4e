// An image argument: a path, read as the tool reads a file, or the image's
// bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/text/text_escape.h>

#include <cerrno>

#include "bindings.h"

namespace zubcal::python {
namespace {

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

}  // namespace

ImageSource read_source(const py::object &source, const DecodeOptions &options) {
    ImageSource read;
    if (is_path(source)) {
        // File names are bytes, as the file system has them.
        const py::module_ os = py::module_::import("os");
        const std::string path = os.attr("fsencode")(source).cast<std::string>();
        read.name = file_name_text(path);
        require_a_file(path, read.name, os.attr("fspath")(source), image_size_limit(options));
        py::gil_scoped_release unlocked;
        read.bytes = read_image_file(path, options);
    } else {
        if (!PyObject_CheckBuffer(source.ptr())) {
            throw py::type_error(
                "image must be a path (str or os.PathLike) or the image's bytes (bytes, "
                "bytearray, memoryview, a numpy array or any buffer), not " +
                py::str(py::type::of(source).attr("__name__")).cast<std::string>());
        }
        read.name = "-";
        // Any buffer, of any item type and layout (a strided numpy view),
        // as its bytes in C order.
        Py_buffer view{};
        if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_FULL_RO) != 0) {
            throw py::error_already_set();
        }
        read.bytes.resize(static_cast<size_t>(view.len));
        PyBuffer_ToContiguous(read.bytes.data(), &view, view.len, 'C');
        PyBuffer_Release(&view);
        // Refused as a file of these bytes would be.
        if (read.bytes.empty()) {
            throw Error(read.name, "the image is empty");
        }
        if (read.bytes.size() > image_size_limit(options)) {
            throw Error(read.name,
                        too_large_text(read.bytes.size(), image_size_limit(options), read.bytes));
        }
    }
    return place_image(std::move(read.name), std::move(read.bytes), options);
}

}  // namespace zubcal::python
