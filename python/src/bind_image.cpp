// zubcal.compose (an image built from its description) and zubcal.seal
// (every CRC reference written).
#include <pybind11/stl.h>
#include <zub_cal_host/core/hex_text.h>
#include <zub_cal_host/image/image_describe.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/image/image_seal.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin_choice.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "bindings.h"
#include "value_state.h"

namespace zubcal::python {
namespace {

// The length is passed explicitly, so zero bytes inside an image do not end it early. The bytes
// object holds its own copy, which lets callers pass a temporary vector.
py::bytes as_bytes(const std::vector<uint8_t> &bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the
// rest says it in words.
std::string parse_problem(const std::string &what) {
    // The prefix is tested first so that a "] " further inside some other message is not taken for
    // its end.
    const size_t end = what.starts_with("[json.exception.") ? what.find("] ") : std::string::npos;
    return end == std::string::npos ? what : what.substr(end + 2);
}

// A dict is written out as JSON text first, so both kinds of input go through the same parser and
// meet the same rules.
Json description_of(const py::object &description) {
    std::string text;
    if (py::isinstance<py::str>(description) || py::isinstance<py::bytes>(description)) {
        text = description.cast<std::string>();
    } else if (py::isinstance<py::dict>(description)) {
        // json.dumps raises its own TypeError for a value JSON cannot hold, such as a set. It does
        // write a float NaN as the bare word NaN, which the parser below refuses, so that case
        // ends as a DescriptionError.
        text = py::module_::import("json").attr("dumps")(description).cast<std::string>();
    } else {
        throw py::type_error(
            "description must be a dict or JSON text (str or bytes), not " +
            py::str(py::type::of(description).attr("__name__")).cast<std::string>());
    }
    try {
        // The parser takes exactly one JSON value; anything but white space after it is an error.
        return Json::parse(text);
    } catch (const Json::exception &e) {
        throw DescriptionError("", "not JSON: " + parse_problem(e.what()));
    }
}

// The image to seal, its kind checked as the tool checks it.
struct ToSeal {
    ImageSource read;
    PluginKind kind{};
};

// seal() and seal_check() both start here, so they settle on the same kind for the same image and
// refuse the same ones.
ToSeal image_to_seal(const py::object &source, const py::object &plugin) {
    DecodeOptions options;
    options.words = ChoiceWords::Arguments;
    if (!plugin.is_none()) options.kind = kind_argument(plugin, "seal");
    // The kind can be filled in only after the read, because seal_kind looks at the image's bytes.
    ToSeal out{read_source(source, options), {}};
    try {
        out.kind = seal_kind(out.read.image(), options.kind, options.words);
    } catch (const Error &e) {
        // seal_kind receives the bytes and not where they came from, so the image's name is
        // attached to its error here.
        throw e.about(out.read.name);
    }
    return out;
}

}  // namespace

void bind_image(py::module_ &m) {
    py::class_<SealedReference>(m, "SealedReference",
                                "A CRC reference of an image: what it held and what sealing "
                                "leaves there.")
        .def_readonly("name", &SealedReference::name, "The block or page it covers.")
        .def_readonly("was", &SealedReference::was)
        .def_readonly("now", &SealedReference::now)
        .def_readonly("arc", &SealedReference::arc,
                      "It held as CRC-16/ARC of its bytes, which the decoders accept: kept.")
        .def_property_readonly(
            "rewritten", [](const SealedReference &r) { return r.was != r.now; },
            "Whether sealing changes it.")
        .def("__repr__", [](const SealedReference &r) {
            // The ARC case is tested before the comparison, so a reference with `arc` set is shown
            // as kept. Of the others, was 1 and now 2 ends in ", rewritten)", and equal values end
            // in a plain ")".
            return "SealedReference(" + repr_field("name", py::str(r.name)) +
                   ", was=" + hex_number(r.was) + ", now=" + hex_number(r.now) +
                   (r.arc            ? ", kept as CRC-16/ARC)"
                    : r.was != r.now ? ", rewritten)"
                                     : ")");
        });
    // The class is looked up by its name in the module, so this has to follow the registration
    // above. A field added to SealedReference needs an entry in this list too.
    add_value_state<&SealedReference::name, &SealedReference::was, &SealedReference::now,
                    &SealedReference::arc>(registered_class<SealedReference>(m, "SealedReference"));
    m.def(
        "compose",
        [](const py::object &description, const py::object &seal) {
            // The flag is checked before the description is parsed, so a bad `seal` is reported
            // first.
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
            // The plug-in is left out of decode_options and handled on the next line, because this
            // function takes the name of a kind and not the path of a plug-in file.
            DecodeOptions options = decode_options(py::none(), offset, length);
            if (!plugin.is_none()) options.kind = kind_argument(plugin, "describe");
            const ImageSource read = read_source(source, options);
            const auto image = read.image();
            // A kind the caller names wins over the size; the size is consulted only without one,
            // and a size that matches no kind raises the error below.
            const auto kind = options.kind ? options.kind : plugin_for_image_size(image.size());
            if (!kind)
                throw Error(read.name, unknown_size_text(image.size(), image, options.words));
            // The text is declared outside the try so that the block covers just the describing.
            // An error from json.loads further down passes through unchanged.
            std::string text;
            try {
                text = describe_image(image, kind_ops(*kind).image).dump();
            } catch (const std::invalid_argument &e) {
                // The describing code sees just the bytes, so its error is raised again with the
                // image's name in front of the caller.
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
            const ToSeal image = image_to_seal(source, plugin);
            std::vector<SealedReference> references;
            // The list is filled because the sealing function requires it, and is then dropped;
            // seal_check() is the call that returns it.
            return as_bytes(kind_ops(image.kind).image.seal(image.read.image(), references));
        },
        py::arg("image"), py::kw_only(), py::arg("plugin") = py::none(),
        R"(The image with every CRC reference written from the bytes it covers, as
`zubcal seal` writes it (a reference that already holds as CRC-16/ARC is kept).

image: a path or the image's bytes. Returns the sealed image as bytes.)");
    m.def(
        "seal_check",
        [](const py::object &source, const py::object &plugin) {
            const ToSeal image = image_to_seal(source, plugin);
            std::vector<SealedReference> references;
            // This runs the same sealing as seal() and discards the sealed image, so the list
            // shows what seal() would do and not a separate estimate. The vector becomes a Python
            // list on return.
            kind_ops(image.kind).image.seal(image.read.image(), references);
            return references;
        },
        py::arg("image"), py::kw_only(), py::arg("plugin") = py::none(),
        R"(Every CRC reference of the image, in image order, with what it holds and what
seal() writes there, as `zubcal seal --check` lists them: a reference whose
`rewritten` is True did not match its bytes (damage, or an image never sealed).)");
}

}  // namespace zubcal::python
