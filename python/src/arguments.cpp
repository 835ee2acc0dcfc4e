// The keyword arguments of the package's functions, checked as the tool
// checks its options: the same ranges, a TypeError for a value of the wrong
// type and a ValueError for one out of range, each naming the argument.
#include <sys/stat.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin_choice.h>
#include <zub_cal_host/run/lot_inputs.h>
#include <zub_cal_host/text/number_text.h>

#include <cmath>

#include "bindings.h"

namespace zubcal::python {
namespace {

// Just the class's `__name__`, without its module: a numpy.float64 is named "float64" in the
// message.
std::string type_name(const py::handle &value) {
    return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

std::string shown(const py::handle &value) { return py::repr(value).cast<std::string>(); }

// Callers go straight on after this call as if the value had passed, so it must not return.
[[noreturn]] void wrong_type(const char *name, const char *expected, const py::handle &value) {
    throw py::type_error(std::string(name) + " must be " + expected + ", not " + type_name(value));
}

// An integer as Python takes one where an index is meant (int, numpy
// integers), but not a bool, which is a flag.
py::int_ integer(const char *name, const py::handle &value) {
    // The bool test is needed on its own: bool is a subclass of int, so PyIndex_Check would let
    // True through as 1.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
        wrong_type(name, "an integer", value);
    }
    // PyNumber_Index hands back a new reference, which steal takes over without counting it again.
    return py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
}

int64_t integer_in(const char *name, const py::handle &value, int64_t least, int64_t most,
                   const char *unit) {
    const py::int_ n = integer(name, value);
    const py::int_ low(least), high(most);
    // Compared as Python integers, which have no width limit: 2**70 gets the ValueError with the
    // range instead of failing in the cast below, which by then fits int64_t.
    if (n < low || n > high) {
        throw py::value_error(std::string(name) + " must be from " + std::to_string(least) +
                              " to " + std::to_string(most) + unit + ", not " + shown(value));
    }
    return n.cast<int64_t>();
}

// A bytes path is refused: bytes is neither str nor os.PathLike.
bool is_path(const py::handle &value) {
    const py::module_ os = py::module_::import("os");
    return py::isinstance<py::str>(value) ||
           py::isinstance(value, os.attr("PathLike").cast<py::object>());
}

}  // namespace

// None means the argument was not given and comes back as nullopt, distinct from an explicit 0.
// The callers pass a `least` of 0 or 1, so the cast back to unsigned loses nothing.
std::optional<uint64_t> byte_argument(const py::object &value, const char *name, uint64_t least) {
    if (value.is_none()) return std::nullopt;
    return static_cast<uint64_t>(integer_in(name, value, static_cast<int64_t>(least),
                                            static_cast<int64_t>(kNamedPluginImageLimit),
                                            " bytes"));
}

double timeout_argument(const py::object &value) {
    // A bool would pass as a number, so it is turned away first. numbers.Real lets in types such
    // as fractions.Fraction, while a str like "5" is a TypeError.
    if (PyBool_Check(value.ptr()) ||
        !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
          py::isinstance(value, py::module_::import("numbers").attr("Real")))) {
        wrong_type("timeout", "a number of seconds", value);
    }
    const double seconds = value.cast<double>();
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(seconds >= kMinTimeoutSeconds && seconds <= kMaxTimeoutSeconds)) {
        throw py::value_error("timeout must be from " + number_text(kMinTimeoutSeconds) + " to " +
                              number_text(kMaxTimeoutSeconds) + " seconds, not " + shown(value));
    }
    return seconds;
}

int jobs_argument(const py::object &value) {
    if (value.is_none()) return default_jobs();
    return static_cast<int>(integer_in("jobs", value, 1, kMaxJobs, ""));
}

// Truthiness does not count: 1, 0 or "no" is a TypeError, so a misplaced argument cannot pass as a
// flag.
bool flag_argument(const py::object &value, const char *name) {
    if (!PyBool_Check(value.ptr())) wrong_type(name, "True or False", value);
    return value.cast<bool>();
}

std::optional<std::string> plugin_argument(const py::object &value) {
    if (value.is_none()) return std::nullopt;
    if (!is_path(value)) wrong_type("plugin", "a str or os.PathLike", value);
    // os.fsencode gives the file system's own bytes, so a name holding undecodable bytes
    // (surrogate escapes in the str) still reaches stat unchanged.
    return py::module_::import("os").attr("fsencode")(value).cast<std::string>();
}

DecodeOptions decode_options(const py::object &plugin, const py::object &offset,
                             const py::object &length) {
    DecodeOptions options;
    options.words = ChoiceWords::Arguments;
    options.offset = byte_argument(offset, "offset", 0);
    options.length = byte_argument(length, "length", 1);
    const std::optional<std::string> named = plugin_argument(plugin);
    if (!named) return options;
    // A kind's name wins over a file of the same name in the current directory. At most one of
    // `kind` and `pluginFile` is set on return, and neither when plugin is None.
    if (auto kind = plugin_kind_named(*named)) {
        options.kind = kind;
        return options;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes; a folder, a device or a
    // missing path is refused here, before anything is loaded.
    if (::stat(named->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw py::value_error("plugin must be " + kind_names_text(", ") +
                              ", or the path of a plug-in file (.so), not " + shown(plugin));
    }
    options.pluginFile = *named;
    return options;
}

// Stricter than decode_options: a plug-in file's path is refused, and so is None, so a caller with
// an optional plugin tests for None first.
PluginKind kind_argument(const py::object &plugin, const std::string &what) {
    const std::optional<std::string> named = plugin_argument(plugin);
    const std::optional<PluginKind> kind = named ? plugin_kind_named(*named) : std::nullopt;
    if (!kind) {
        throw py::value_error("plugin must be " + kind_names_text(" or ") + ", the kinds " + what +
                              " knows, not " + shown(plugin));
    }
    return *kind;
}

}  // namespace zubcal::python
