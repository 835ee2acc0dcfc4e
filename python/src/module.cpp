// zubcal._zubcal: the host library's typed results in Python. The package's
// __init__ re-exports everything and tells the module where its plug-ins
// lie.
#include <zub_cal_host/load/plugin.h>

#include "bindings.h"

PYBIND11_MODULE(_zubcal, m) {
    namespace py = pybind11;
    using namespace zubcal::python;
    m.doc() =
        "Calibration images through the real plug-ins: the typed records of the host "
        "library, numpy maps, lots in worker processes.";
    m.attr("__version__") = ZUBCAL_VERSION;
    // The functions' default for `timeout`, the tool's --timeout default.
    m.attr("_DEFAULT_TIMEOUT") = zubcal::kDefaultTimeoutSeconds;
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
