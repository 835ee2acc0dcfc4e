// The package's exceptions: one per kind of fault, each a subclass of
// Python's own, and the host's errors told in Python's words.
#include <pybind11/eval.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/run/plugin_failures.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings.h"

namespace zubcal::python {
namespace {

// The exception types, made once with the module and never freed: the
// translators may run until the interpreter ends.
PyObject *imageError = nullptr;
PyObject *descriptionError = nullptr;
PyObject *fileError = nullptr;
PyObject *pluginError = nullptr;
PyObject *pluginCrashed = nullptr;
PyObject *pluginTimeout = nullptr;

// The name is qualified with the package, so "ImageError" becomes "zubcal.ImageError" and Python
// reports zubcal as its module. The returned pointer carries the reference made by
// PyErr_NewExceptionWithDoc, while the module attribute takes one of its own, so deleting the
// attribute leaves the pointer valid.
PyObject *new_exception(py::module_ &m, const char *name, PyObject *base, const char *doc) {
    const std::string qualified = "zubcal." + std::string(name);
    PyObject *type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    if (type == nullptr) throw py::error_already_set();
    m.attr(name) = py::reinterpret_borrow<py::object>(type);
    return type;
}

// Clauses are tried from top to bottom, so a type derived from another must stand above its base.
// An exception that no clause matches leaves this function again, and pybind11 offers it to the
// next translator.
void translate(std::exception_ptr thrown) {
    try {
        if (thrown) std::rethrow_exception(thrown);
    } catch (const PluginTimedOut &e) {
        PyErr_SetString(pluginTimeout, e.what());
    } catch (const PluginCrashed &e) {
        PyErr_SetString(pluginCrashed, e.what());
    } catch (const PluginLoadFailed &e) {
        PyErr_SetString(pluginError, e.what());
    } catch (const DescriptionError &e) {
        PyErr_SetString(descriptionError, e.what());
    } catch (const Error &e) {
        PyErr_SetString(imageError, e.what());
    }
}

}  // namespace

// Never returns. The error number is a parameter because it need not come from a failed call: a
// folder is reported with EISDIR after a stat that succeeded.
void raise_os_error(int errnum, const py::object &filename) {
    // OSError(errno, strerror, filename) is made as the subclass its errno
    // names: FileNotFoundError, PermissionError, IsADirectoryError, ...
    errno = errnum;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    throw py::error_already_set();
}

void raise_file_error(const std::string &name, const std::string &problem,
                      const py::object &filename) {
    // OSError fills strerror and filename only when given two or more arguments, so with this
    // single text they are set by hand. The lone argument is also what FileError's __str__
    // returns.
    py::object error = py::reinterpret_borrow<py::object>(fileError)(name + ": " + problem);
    error.attr("strerror") = problem;
    error.attr("filename") = filename;
    PyErr_SetObject(fileError, error.ptr());
    throw py::error_already_set();
}

void bind_errors(py::module_ &m) {
    imageError = new_exception(
        m, "ImageError", PyExc_ValueError,
        "An image zubcal refuses (a ValueError): a size no plug-in takes, an image that does "
        "not lie within its file where offset and length place it, a lot without images; "
        "the message names the image and the problem.");
    descriptionError = new_exception(
        m, "DescriptionError", PyExc_ValueError,
        "An image description that cannot be built (a ValueError): not JSON, or the JSON "
        "pointer of the offending field and the problem.");
    // OSError's own str() would read "[Errno None] ...": there is no errno.
    py::dict scope;
    // This dict stays in use as the globals of __str__, which finds OSError and len through its
    // builtins. It holds no __name__ of its own, so the class body states its module itself.
    scope["__builtins__"] = py::module_::import("builtins");
    py::exec(R"(
class FileError(OSError):
    """A path that is no file to read an image from (an OSError): a FIFO, a
    device or a socket; filename and strerror are set, errno is None. A
    missing, unreadable or folder path raises Python's own
    FileNotFoundError, PermissionError or IsADirectoryError."""
    __module__ = "zubcal"

    def __str__(self):
        return self.args[0] if len(self.args) == 1 else OSError.__str__(self)
)",
             scope);
    // release() gives up the counted reference without dropping it, so the type outlives this
    // scope and the module attribute.
    fileError = py::object(scope["FileError"]).release().ptr();
    m.attr("FileError") = scope["FileError"];
    // Must be made before the next two types, which take it as their base; catching PluginError
    // therefore catches both.
    pluginError = new_exception(m, "PluginError", PyExc_RuntimeError,
                                "A plug-in file that cannot be loaded (a RuntimeError); the base "
                                "of PluginCrashed and PluginTimeout.");
    pluginCrashed = new_exception(
        m, "PluginCrashed", pluginError,
        "The plug-in crashed while it decoded the image (a PluginError); the interpreter "
        "goes on.");
    pluginTimeout = new_exception(
        m, "PluginTimeout", pluginError,
        "The plug-in had not returned within the time limit and was stopped (a PluginError).");
    // Registered once every type exists, as translate uses the pointers unchecked. pybind11 tries
    // the latest translator first, so this one runs before the built-in ones.
    py::register_exception_translator(&translate);
}

}  // namespace zubcal::python
