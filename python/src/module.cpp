// zubcal._zubcal: the host library's typed results in Python. The package's
// __init__ re-exports everything and tells the module where its plug-ins
// lie.
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/load/plugin.h>
#include <zub_cal_host/run/isolated_decode.h>

#include "bindings.h"

namespace zubcal::python {

void bind_errors(py::module_ &m) {
    // Registered base first: a translator registered later is tried first.
    py::register_exception<Error>(m, "ImageError", PyExc_ValueError).attr("__doc__") =
        "An image, a description or an option that zubcal refuses (a ValueError); "
        "the message is the tool's own error line without its 'zubcal: ' prefix.";
    py::register_exception<DescriptionError>(m, "DescriptionError", PyExc_ValueError)
        .attr("__doc__") =
        "An image description that cannot be built (a ValueError): the JSON pointer "
        "of the offending field and the problem.";
    py::register_exception<FileProblem>(m, "FileError", PyExc_OSError).attr("__doc__") =
        "An input file that cannot be read as an image (an OSError): missing, unreadable, a "
        "folder, a FIFO or a device, or too large; the message names the file and the problem.";
    py::register_exception<PluginCrashed>(m, "PluginCrashed", PyExc_RuntimeError).attr("__doc__") =
        "The plug-in crashed while it decoded the image; the interpreter goes on.";
    py::register_exception<PluginTimedOut>(m, "PluginTimeout", PyExc_RuntimeError).attr("__doc__") =
        "The plug-in had not returned within the time limit and was stopped.";
}

}  // namespace zubcal::python

PYBIND11_MODULE(_zubcal, m) {
    namespace py = pybind11;
    using namespace zubcal::python;
    m.doc() =
        "Calibration images through the real plug-ins: the typed records of the host "
        "library, numpy maps, lots in worker processes.";
    m.attr("__version__") = ZUBCAL_VERSION;
    m.def(
        "_use_plugins", [](const std::string &dir) { zubcal::use_plugin_dir(dir); },
        py::arg("folder"), "Load the built plug-ins from FOLDER (the package's own).");
    bind_errors(m);
    bind_decode(m);
    bind_check(m);
    bind_image(m);
    bind_lot_summary(m);
    bind_lot_rows(m);
    bind_batch(m);
    bind_decode_process(m);
}
