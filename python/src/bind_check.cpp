// zubcal.verify (the image check: what each decoder will report, read on
// the host) and zubcal.diff (what differs between two decodes).
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/check/record_diff.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin_choice.h>
#include <zub_cal_host/run/decode_process.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "bindings.h"
#include "value_state.h"

namespace zubcal::python {
namespace {

// A check is a function of the image's bytes and kind alone: a copy
// (pickle, deepcopy) keeps those and checks again.
struct CheckedImage {
    // The parameters end in an underscore because `check` must be built from the members: by the
    // time it is initialised, `image_` has been moved from and is empty.
    CheckedImage(std::string name_, std::vector<uint8_t> image_, PluginKind kind_)
        : name(std::move(name_)),
          image(std::move(image_)),
          kind(kind_),
          check(check_image(image, kind_ops(kind).check)) {}
    std::string name;
    std::vector<uint8_t> image;
    PluginKind kind;
    // Must stay declared after `image` and `kind`: members are initialised in declaration order,
    // and the constructor computes this one from those two.
    ImageCheck check;
};

// A diff likewise keeps both decodes and both images, from which it is
// found again.
struct DiffedImages {
    std::string nameA, nameB;
    DecodeResult a, b;
    std::vector<uint8_t> imageA, imageB;
    RecordDiff diff;
    // Call it once both results and both images are in place: it reads all four and overwrites
    // `diff`, which holds nothing useful before. It touches C++ data alone, so it can run without
    // the GIL.
    void find() { diff = diff_images(a, stored_values(imageA, a), b, stored_values(imageB, b)); }
};

// Built with an explicit size, so zero bytes inside an image do not end it. Python receives its
// own copy.
py::bytes as_bytes(const std::vector<uint8_t> &bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The inverse of as_bytes, used when unpickling; std::string carries its length, so zero bytes
// survive here as well.
std::vector<uint8_t> from_bytes(const py::handle &bytes) {
    const std::string text = bytes.cast<std::string>();
    return {text.begin(), text.end()};
}

// Turns a JSON value into plain Python objects by printing and parsing it. Bytes that are not
// UTF-8 become U+FFFD instead of making dump throw, and a NaN or infinity, which the JSON library
// prints as null, arrives as None.
py::object json_value(const Json &value) {
    return py::module_::import("json").attr("loads")(
        value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Serves both to_json and to_dict, so the two cannot drift apart.
std::string check_json_text(const CheckedImage &c) {
    Json out = {{"file", c.name}};
    out.update(image_check_json(c.check));
    return out.dump(2);
}

std::string diff_json_text(const DiffedImages &d) {
    // Nested braces of pairs that start with a string make JSON objects, not arrays: this gives
    // {"files": {"a": ..., "b": ...}}, to which update adds the diff's own keys.
    Json out = {{"files", {{"a", d.nameA}, {"b", d.nameB}}}};
    out.update(record_diff_json(d.diff));
    return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The small value classes are registered before Check, whose `blocks` hands out BlockCheck
// objects, which in turn hand out CrcCheck and LimitTest objects. pybind11 can convert a C++
// object only once its class is registered.
void bind_verify(py::module_ &m) {
    py::class_<CrcCheck>(m, "CrcCheck", "A CRC-protected range and both readings of its CRC.")
        .def_property_readonly("name", [](const CrcCheck &c) { return std::string(c.name); })
        .def_readonly("first", &CrcCheck::first, "First image byte covered.")
        .def_readonly("length", &CrcCheck::length, "Bytes covered.")
        .def_readonly("reference", &CrcCheck::reference, "The stored reference.")
        .def_readonly("umts", &CrcCheck::umts, "CRC-16/UMTS of the range.")
        .def_readonly("arc", &CrcCheck::arc, "CRC-16/ARC of the range.")
        .def_property_readonly("matches", &CrcCheck::matches,
                               "Whether the reference equals either reading.")
        .def("__repr__", [](const CrcCheck &c) {
            // The range prints as first+length, not first-last: a range of 32 bytes from byte 16
            // reads "bytes 16+32" and covers bytes 16 to 47.
            return "CrcCheck(" + repr_field("name", py::str(std::string(c.name))) + ", bytes " +
                   std::to_string(c.first) + "+" + std::to_string(c.length) +
                   (c.matches() ? ", matches)" : ", does not match)");
        });
    py::class_<LimitTest>(m, "LimitTest", "One test a decoder makes: value op bound.")
        .def_readonly("name", &LimitTest::name)
        .def_readonly("value", &LimitTest::value)
        .def_property_readonly("op", [](const LimitTest &t) { return std::string(t.op); })
        .def_readonly("bound", &LimitTest::bound)
        .def_readonly("passed", &LimitTest::passed)
        .def("__repr__", [](const LimitTest &t) {
            // Both numbers go through Python's float repr, which prints enough digits to tell them
            // apart. std::to_string stops at six decimals, so a value of 0.80000001 against a
            // bound of 0.8 would look equal to it.
            return "LimitTest(" + repr_field("name", py::str(t.name)) + ", " +
                   py::repr(py::float_(t.value)).cast<std::string>() + " " + std::string(t.op) +
                   " " + py::repr(py::float_(t.bound)).cast<std::string>() +
                   (t.passed ? ", passed)" : ", failed)");
        });
    // `crcs` and `tests` are converted to a new Python list at each access, so appending to such a
    // list leaves the block as it was.
    py::class_<BlockCheck>(m, "BlockCheck", "What one status word's decoder will do.")
        .def_property_readonly("word", [](const BlockCheck &b) { return std::string(b.word.name); })
        .def_property_readonly("status", [](const BlockCheck &b) { return status_name(b.status); })
        .def_readonly("reason", &BlockCheck::reason, "The test that decides a failure, in words.")
        .def_readonly("crcs", &BlockCheck::crcs)
        .def_readonly("tests", &BlockCheck::tests)
        .def("__repr__", [](const BlockCheck &b) {
            // The reason appears only when there is one; an empty one would add nothing but an
            // empty pair of quotes.
            return "BlockCheck(" + repr_field("word", py::str(std::string(b.word.name))) + ", " +
                   repr_field("status", py::str(status_name(b.status))) +
                   (b.reason.empty() ? "" : ", " + repr_field("reason", py::str(b.reason))) + ")";
        });
    // The list names the data members. `matches` is left out because it is a method, worked out
    // from the reference and the two CRCs.
    add_value_state<&CrcCheck::name, &CrcCheck::first, &CrcCheck::length, &CrcCheck::reference,
                    &CrcCheck::umts, &CrcCheck::arc>(registered_class<CrcCheck>(m, "CrcCheck"));
    add_value_state<&LimitTest::name, &LimitTest::value, &LimitTest::op, &LimitTest::bound,
                    &LimitTest::passed>(registered_class<LimitTest>(m, "LimitTest"));
    add_value_state<&BlockCheck::word, &BlockCheck::crcs, &BlockCheck::tests, &BlockCheck::status,
                    &BlockCheck::reason>(registered_class<BlockCheck>(m, "BlockCheck"));
    // The holder is a shared_ptr because verify and the unpickling function below both return one;
    // pybind11 needs the class's holder to be of the same kind.
    py::class_<CheckedImage, std::shared_ptr<CheckedImage>>(
        m, "Check", "An image read on the host without the plug-in: the predicted status words.")
        .def_property_readonly(
            "file", [](const CheckedImage &c) { return file_name_of_text(c.name); },
            "The image's file as os.listdir gives it (os.fsdecode of its bytes); '-' for bytes.")
        .def_property_readonly(
            "file_text", [](const CheckedImage &c) { return c.name; },
            "The image's file as the tool prints it (undecodable bytes as \\xHH).")
        .def_property_readonly(
            "plugin",
            [](const CheckedImage &c) { return std::string(plugin_info(c.check.kind).shortName); })
        .def_property_readonly("size", [](const CheckedImage &c) { return c.check.imageSize; })
        .def_property_readonly("expected_size",
                               [](const CheckedImage &c) { return c.check.expectedSize; })
        .def_property_readonly(
            "status",
            [](const CheckedImage &c) {
                // Built afresh at each access, in the order of kStatusWords, which a Python dict
                // keeps. Changing the dict does not change the check.
                py::dict words;
                for (const auto &word : kStatusWords) {
                    words[py::str(std::string(word.name))] =
                        status_name(c.check.status.*word.field);
                }
                return words;
            },
            "The eight status words as a fresh load will report them.")
        .def_property_readonly(
            "blocks", [](const CheckedImage &c) { return c.check.blocks; },
            "Every block with its CRCs, tests and reason, in word order.")
        .def_property_readonly("ok", [](const CheckedImage &c) { return c.check.allOk(); })
        .def_property_readonly(
            "values", [](const CheckedImage &c) { return json_value(image_check_values(c.check)); },
            "The values read from the image (stored WB codes and the ratios formed from them, "
            "the unit-ratio window, AF codes, PDAF sizes) under the names of a batch row; only "
            "those that were read.")
        .def("to_json", &check_json_text, "The same document as `zubcal verify --json`.")
        .def(
            "to_dict",
            [](const CheckedImage &c) {
                // Parsed from the text to_json returns, so the caller gets ordinary dicts and
                // lists that are free to change.
                return py::module_::import("json").attr("loads")(check_json_text(c));
            },
            "to_json() read back.")
        .def("__repr__",
             [](const CheckedImage &c) {
                 // The verdict is given the words that have a block in this check, taken from the
                 // blocks themselves and not from the table of status words.
                 std::vector<StatusWord> predicted;
                 for (const BlockCheck &b : c.check.blocks) predicted.push_back(b.word);
                 return "Check(" +
                        repr_field("plugin", py::str(std::string(plugin_info(c.kind).shortName))) +
                        ", " + repr_field("file", py::str(c.name)) + ", " +
                        verdict_text(c.check.status, predicted) + ")";
             })
        .def(py::pickle(
            [](const CheckedImage &c) {
                // The order name, image, kind is what the function below reads by index, so the
                // two change together. The kind travels as a plain int because the enum is not a
                // Python type here.
                return py::make_tuple(c.name, as_bytes(c.image), static_cast<int>(c.kind));
            },
            [](const py::tuple &state) {
                const int kind = state[2].cast<int>();
                // A pickle can hold any number, and the constructor passes the kind straight to
                // kind_ops, so the range is tested before the cast: 0 to kPluginKindCount - 1
                // pass, -1 and kPluginKindCount do not.
                if (kind < 0 || static_cast<size_t>(kind) >= kPluginKindCount) {
                    throw py::value_error("not a pickled zubcal.Check");
                }
                // The constructor runs check_image again, so the restored object shows what the
                // code now loaded finds, not what was found when it was pickled.
                return std::make_shared<CheckedImage>(state[0].cast<std::string>(),
                                                      from_bytes(state[1]),
                                                      static_cast<PluginKind>(kind));
            }));

    m.def(
        "verify",
        [](const py::object &source, const py::object &plugin, const py::object &offset,
           const py::object &length) {
            // The plugin is withheld from decode_options, which would also accept the path of a
            // plug-in file. Nothing is loaded here, so only a kind makes sense, and kind_argument
            // on the next line enforces that.
            DecodeOptions options = decode_options(py::none(), offset, length);
            if (!plugin.is_none()) options.kind = kind_argument(plugin, "verify");
            const ImageSource read = read_source(source, options);
            const auto image = read.image();
            // A kind the caller names is taken whatever the image's size. Without one the size
            // decides, and a size that belongs to no kind ends in the error below.
            const auto kind = options.kind ? options.kind : plugin_for_image_size(image.size());
            if (!kind) {
                // `options.words` was set to ChoiceWords::Arguments by decode_options, so that the
                // text speaks of Python arguments and not of the tool's options.
                throw Error(read.name, unknown_size_text(image.size(), image, options.words));
            }
            // The bytes are copied because the Check outlives `read` and needs its own image for
            // pickling.
            return std::make_shared<CheckedImage>(
                read.name, std::vector<uint8_t>(image.begin(), image.end()), *kind);
        },
        py::arg("image"), py::kw_only(), py::arg("plugin") = py::none(),
        py::arg("offset") = py::none(), py::arg("length") = py::none(),
        R"(Read an image on the host, without the plug-in: the status word each decoder
will report, and every CRC and limit test with its bounds, as `zubcal verify`.

image: a path or the image's bytes, as decode takes them.
plugin: 'dw' or 'otp'; by default chosen by the image's size.)");
}

// As in bind_verify, the classes of the parts come first and Diff, which hands them out, after
// them. The names given to Python are kept apart from the C++ ones: StoredValueDifference is
// StoredDifference there.
void bind_diff(py::module_ &m) {
    py::class_<FieldDifference>(m, "FieldDifference", "A record field that differs.")
        .def_readonly("path", &FieldDifference::path)
        .def_property_readonly("a", [](const FieldDifference &f) { return json_value(f.a); })
        .def_property_readonly("b", [](const FieldDifference &f) { return json_value(f.b); })
        .def("__repr__", [](const FieldDifference &f) {
            // The values are shown as json_value converts them, so the repr agrees with what `.a`
            // and `.b` return, and a JSON null reads None.
            return "FieldDifference(" + repr_field("path", py::str(f.path)) +
                   ", a=" + py::repr(json_value(f.a)).cast<std::string>() +
                   ", b=" + py::repr(json_value(f.b)).cast<std::string>() + ")";
        });
    py::class_<MapDifference>(m, "MapDifference", "One map compared entry by entry (B - A).")
        .def_readonly("path", &MapDifference::path)
        .def_readonly("comparable", &MapDifference::comparable)
        .def_readonly("differing", &MapDifference::differing)
        .def_readonly("max_abs", &MapDifference::maxAbs)
        .def_readonly("column", &MapDifference::column)
        .def_readonly("row", &MapDifference::row)
        .def_readonly("refused_a", &MapDifference::refusedA)
        .def_readonly("refused_b", &MapDifference::refusedB)
        .def_property_readonly("differs", &MapDifference::differs)
        .def("__repr__",
             [](const MapDifference &d) {
                 // Three forms: "not comparable" without a count; the count alone when differs()
                 // is false; otherwise the count and the largest deviation, such as "5 entries
                 // differ, max_abs=0.25".
                 return "MapDifference(" + repr_field("path", py::str(d.path)) +
                        (d.comparable
                             ? ", " + std::to_string(d.differing) + " entries differ" +
                                   (d.differs()
                                        ? ", max_abs=" +
                                              py::repr(py::float_(d.maxAbs)).cast<std::string>()
                                        : "")
                             : ", not comparable") +
                        ")";
             })
        .def_property_readonly(
            "difference",
            [](const py::object &self) {
                // Takes the Python object and not a MapDifference reference, because the array
                // made below needs that object as its owner.
                const auto &d = self.cast<const MapDifference &>();
                // The grid is used only when it accounts for every entry. With widthA 17 and
                // heightA 13, 221 entries give shape (13, 17), indexed [row, column]; any other
                // count gives a flat array, so an empty difference has shape (0,). The cast makes
                // the product a size_t, which an int product could overflow.
                const bool grid = d.widthA > 0 &&
                                  static_cast<size_t>(d.widthA) * d.heightA == d.difference.size();
                std::vector<py::ssize_t> shape =
                    grid ? std::vector<py::ssize_t>{d.heightA, d.widthA}
                         : std::vector<py::ssize_t>{static_cast<py::ssize_t>(d.difference.size())};
                // With `self` as its base the array is a view of the vector, not a copy, and keeps
                // the MapDifference alive for as long as the array is in use. Without a base
                // pybind11 would copy the data.
                py::array array(py::dtype::of<double>(), shape, {}, d.difference.data(), self);
                // The view shares memory with the record, so a write would change `difference`
                // while `differing` and `max_abs` kept their old values. numpy raises an error on
                // such a write instead.
                array.attr("setflags")(py::arg("write") = false);
                return array;
            },
            "float64 array of B - A on the map's grid; empty when not comparable.");
    py::class_<StoredValueDifference>(
        m, "StoredDifference",
        "A value stored in the images (read on the host, as verify reads it) that differs, or "
        "that a side's plug-in refused.")
        .def_readonly("name", &StoredValueDifference::name, "As in a batch row: 'wbUnitRG', ...")
        .def_readonly("word", &StoredValueDifference::word, "Its block's status word.")
        .def_property_readonly("a", [](const StoredValueDifference &d) { return json_value(d.a); })
        .def_property_readonly("b", [](const StoredValueDifference &d) { return json_value(d.b); })
        .def_readonly("refused_a", &StoredValueDifference::refusedA,
                      "A's plug-in refused the block.")
        .def_readonly("refused_b", &StoredValueDifference::refusedB)
        .def("__repr__", [](const StoredValueDifference &d) {
            // The repr shows the two values but not the refusals; those are read from refused_a
            // and refused_b.
            return "StoredDifference(" + repr_field("name", py::str(d.name)) +
                   ", a=" + py::repr(json_value(d.a)).cast<std::string>() +
                   ", b=" + py::repr(json_value(d.b)).cast<std::string>() + ")";
        });
    add_value_state<&FieldDifference::path, &FieldDifference::a, &FieldDifference::b>(
        registered_class<FieldDifference>(m, "FieldDifference"));
    // Wider than what Python can read: both grids and both sets of entries are listed although no
    // property shows them. `differs` is a method and is not listed.
    add_value_state<&MapDifference::path, &MapDifference::widthA, &MapDifference::heightA,
                    &MapDifference::widthB, &MapDifference::heightB, &MapDifference::entriesA,
                    &MapDifference::entriesB, &MapDifference::comparable, &MapDifference::differing,
                    &MapDifference::maxAbs, &MapDifference::column, &MapDifference::row,
                    &MapDifference::difference, &MapDifference::refusedA, &MapDifference::refusedB>(
        registered_class<MapDifference>(m, "MapDifference"));
    // The name passed is the Python one, the same as given to class_ above, and not that of the
    // C++ type.
    add_value_state<&StoredValueDifference::name, &StoredValueDifference::word,
                    &StoredValueDifference::a, &StoredValueDifference::b,
                    &StoredValueDifference::refusedA, &StoredValueDifference::refusedB>(
        registered_class<StoredValueDifference>(m, "StoredDifference"));
    // Held by shared_ptr for the same reason as Check. `fields`, `maps` and `stored` return
    // copies, so an object taken from them stays valid after the Diff is gone.
    py::class_<DiffedImages, std::shared_ptr<DiffedImages>>(
        m, "Diff", "What differs between two decodes, as `zubcal diff` finds it.")
        .def_property_readonly("identical",
                               [](const DiffedImages &d) { return d.diff.identical(); })
        .def_property_readonly(
            "status",
            [](const DiffedImages &d) {
                // Words with equal statuses have no key, so an empty dict means that the statuses
                // agree.
                py::dict words;
                for (const auto &s : d.diff.status)
                    words[py::str(s.word)] = py::make_tuple(s.a, s.b);
                return words;
            },
            "The status words that differ: word -> (A's status, B's status).")
        .def_property_readonly(
            "fields", [](const DiffedImages &d) { return d.diff.fields; },
            "The record fields that differ.")
        .def_property_readonly(
            "maps", [](const DiffedImages &d) { return d.diff.maps; },
            "Every map both decodes hold, differing or not.")
        .def_property_readonly(
            "stored", [](const DiffedImages &d) { return d.diff.stored; },
            "The values stored in the images that differ, or that a side refused.")
        .def("to_json", &diff_json_text, "The same document as `zubcal diff --json`.")
        .def(
            "to_dict",
            [](const DiffedImages &d) {
                return py::module_::import("json").attr("loads")(diff_json_text(d));
            },
            "to_json() read back.")
        .def("__repr__",
             [](const DiffedImages &d) {
                 // The status and field lists hold differences alone, so their sizes are counts
                 // already. The map list also holds maps that are equal, so those that differ have
                 // to be counted.
                 const auto differing =
                     std::count_if(d.diff.maps.begin(), d.diff.maps.end(),
                                   [](const MapDifference &m) { return m.differs(); });
                 const std::string found =
                     d.diff.identical() ? "identical"
                                        : std::to_string(d.diff.status.size()) + " status words, " +
                                              std::to_string(d.diff.fields.size()) + " fields, " +
                                              std::to_string(differing) + " maps differ";
                 return "Diff(" + repr_field("a", py::str(d.nameA)) + ", " +
                        repr_field("b", py::str(d.nameB)) + ", " + found + ")";
             })
        .def(py::pickle(
            [](const DiffedImages &d) {
                // Six items in the order the function below reads them. The difference itself is
                // not stored; each decode goes through decode_result_bytes, which
                // read_decode_result undoes.
                return py::make_tuple(d.nameA, d.nameB, py::bytes(decode_result_bytes(d.a)),
                                      py::bytes(decode_result_bytes(d.b)), as_bytes(d.imageA),
                                      as_bytes(d.imageB));
            },
            [](const py::tuple &state) {
                auto d = std::make_shared<DiffedImages>();
                d->nameA = state[0].cast<std::string>();
                d->nameB = state[1].cast<std::string>();
                // Bytes that do not read back as a decode result raise ValueError before anything
                // is compared, and the half-filled object is dropped.
                if (!read_decode_result(state[2].cast<std::string>(), d->a) ||
                    !read_decode_result(state[3].cast<std::string>(), d->b)) {
                    throw py::value_error("not a pickled zubcal.Diff");
                }
                d->imageA = from_bytes(state[4]);
                d->imageB = from_bytes(state[5]);
                // Comes last, once both decodes and both images are restored; run any earlier it
                // would compare empty ones.
                d->find();
                return d;
            }));

    m.def(
        "diff",
        [](const py::object &a, const py::object &b, const py::object &plugin,
           const py::object &timeoutArgument) {
            // Unlike verify, this hands plugin to decode_options, so a plug-in file's path is
            // accepted: the decoders really run. Offset and length are not offered, and one set of
            // options serves both images.
            const DecodeOptions options = decode_options(plugin, py::none(), py::none());
            const double timeout = timeout_argument(timeoutArgument);
            // Both sources are read before either is decoded, so a problem with reading B is
            // reported without first waiting for A's decode.
            const ImageSource readA = read_source(a, options);
            const ImageSource readB = read_source(b, options);
            auto diffed = std::make_shared<DiffedImages>();
            diffed->nameA = readA.name;
            diffed->nameB = readB.name;
            // The decodes run one after the other, each with the full timeout: with timeout=10 the
            // call can take about 20 seconds.
            diffed->a = decode_in_process(readA.image(), options, timeout, readA.name);
            diffed->b = decode_in_process(readB.image(), options, timeout, readB.name);
            // The images are copied into the Diff because find() reads the stored values from
            // them, and a pickle needs them after the sources are gone.
            diffed->imageA.assign(readA.image().begin(), readA.image().end());
            diffed->imageB.assign(readB.image().begin(), readB.image().end());
            // From here on no Python object may be touched. Being declared last, `unlocked` is
            // destroyed first on return, so the GIL is held again before the sources are released
            // and before pybind11 converts the result.
            py::gil_scoped_release unlocked;
            diffed->find();
            return diffed;
        },
        py::arg("a"), py::arg("b"), py::kw_only(), py::arg("plugin") = py::none(),
        py::arg("timeout") = kDefaultTimeoutSeconds,
        R"(Decode two images and tell what differs, as `zubcal diff`: status words,
record fields, and per map the entry-wise difference B - A as a numpy array.)");
}

}  // namespace

// Neither half uses a class that the other registers, so their order is free; what matters is the
// order inside each.
void bind_check(py::module_ &m) {
    bind_verify(m);
    bind_diff(m);
}

}  // namespace zubcal::python
