// zubcal.compose (an image built from its description) and zubcal.seal
// (every CRC reference written).
#include <pybind11/stl.h>
#include <zub_cal_host/image/image_describe.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/image/image_seal.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin_choice.h>

#include "bindings.h"

namespace zubcal::python {
namespace {

py::bytes as_bytes(const std::vector<uint8_t> &bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the
// rest says it in words.
std::string parse_problem(const std::string &what) {
    const size_t end = what.starts_with("[json.exception.") ? what.find("] ") : std::string::npos;
    return end == std::string::npos ? what : what.substr(end + 2);
}

Json description_of(const py::object &description) {
    std::string text;
    if (py::isinstance<py::str>(description) || py::isinstance<py::bytes>(description)) {
        text = description.cast<std::string>();
    } else if (py::isinstance<py::dict>(description)) {
        text = py::module_::import("json").attr("dumps")(description).cast<std::string>();
    } else {
        throw py::type_error(
            "description must be a dict or JSON text (str or bytes), not " +
            py::str(py::type::of(description).attr("__name__")).cast<std::string>());
    }
    try {
        return Json::parse(text);
    } catch (const Json::exception &e) {
        throw DescriptionError("", "not JSON: " + parse_problem(e.what()));
    }
}

}  // namespace

void bind_image(py::module_ &m) {
    m.def(
        "compose",
        [](const py::object &description, const py::object &seal) {
            const bool sealed = flag_argument(seal, "seal");
            return as_bytes(compose_image(description_of(description), sealed));
        },
        py::arg("description"), py::kw_only(), py::arg("seal") = true,
        R"(Build an image from its description (a dict, or JSON text as in a
description file, see samples/README.md), as `zubcal compose`.

seal: write every CRC reference (then those the description sets under "crc").
Raises DescriptionError naming the offending field's JSON pointer.)");
    m.def(
        "describe",
        [](const py::object &source, const py::object &plugin, const py::object &offset,
           const py::object &length) {
            DecodeOptions options = decode_options(py::none(), offset, length);
            if (!plugin.is_none()) options.kind = kind_argument(plugin, "describe");
            const ImageSource read = read_source(source, options);
            const auto image = read.image();
            const auto kind = options.kind ? options.kind : plugin_for_image_size(image.size());
            if (!kind) throw Error(read.name, unknown_size_text(image.size(), image));
            std::string text;
            try {
                text = describe_image(image, *kind).dump();
            } catch (const std::invalid_argument &e) {
                throw Error(read.name, e.what());
            }
            return py::module_::import("json").attr("loads")(text);
        },
        py::arg("image"), py::kw_only(), py::arg("plugin") = py::none(),
        py::arg("offset") = py::none(), py::arg("length") = py::none(),
        R"(The image as its description, a dict, as `zubcal describe` writes it: every
field by name, each CRC reference, the bytes no field holds; compose() of it
gives the image back byte for byte, whole, damaged or random.

image: a path or the image's bytes. plugin: 'dw' or 'otp'; by default chosen
by the image's size.)");
    m.def(
        "seal",
        [](const py::object &source, const py::object &plugin) {
            DecodeOptions options;
            if (!plugin.is_none()) options.kind = kind_argument(plugin, "seal");
            const ImageSource read = read_source(source, options);
            const auto image = read.image();
            PluginKind kind{};
            try {
                kind = seal_kind(image, options.kind);
            } catch (const Error &e) {
                throw e.about(read.name);
            }
            std::vector<SealedReference> references;
            return as_bytes(seal_image(image, kind, references));
        },
        py::arg("image"), py::kw_only(), py::arg("plugin") = py::none(),
        R"(The image with every CRC reference written from the bytes it covers, as
`zubcal seal` writes it (a reference that already holds as CRC-16/ARC is kept).

image: a path or the image's bytes. Returns the sealed image as bytes.)");
}

}  // namespace zubcal::python
