// The lot statistics as typed objects: yield, per block, per plug-in the
// parameters with mean, sd and Cpk, repeated serials, outliers.
#include <pybind11/stl.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/lot/lot_parameters.h>
#include <zub_cal_host/lot/lot_summary.h>
#include <zub_cal_host/run/row_message.h>

#include <nlohmann/json.hpp>

#include "bindings.h"
#include "lot_run_result.h"
#include "value_state.h"

namespace zubcal::python {

// The statistics name an image by its index, through a callback that looks the path up when it is
// called and not now. The inputs can therefore be filled in after this returns, but input i has to
// be in place before the statistics ask for i.
std::shared_ptr<LotResult> new_lot_result() {
    auto lot = std::make_shared<LotResult>();
    // A plain pointer, since the lot owns the statistics that own the callback: a shared_ptr
    // captured here would keep the lot alive for ever. It also ties the statistics to this one
    // object; copied into another LotResult they would still look names up in this one's inputs.
    LotResult *held = lot.get();
    lot->stats = LotStats([held](uint64_t i) { return file_name_text(held->inputs[i].path); });
    return lot;
}

// Makes the derived parts of a lot from its statistics and rows, so it runs once the last row is
// in. It assigns afresh rather than adding on, so a second call does not count anything twice.
void summarize(LotResult &lot) {
    lot.summary = lot.stats.summary();
    // A copy, so that the pass over the rows below works on lot.kinds and leaves lot.summary.kinds
    // as summary() returned it. The Python property kinds reads the copy; to_json and __str__ are
    // given the summary.
    lot.kinds = lot.summary.kinds;
    // Lives outside the lambda, which captures it by reference, so that each call hands out the
    // next row. With three rows the calls return rows 0, 1 and 2, and the fourth returns false to
    // end the pass.
    size_t at = 0;
    count_beyond_3sigma(lot.kinds, [&](LotImage &image) {
        if (at == lot.rows.size()) return false;
        // The same conversion by which lot_from_state feeds the statistics, so the pass sees the
        // values that the means and deviations were made from.
        image = row_lot_image(lot.rows[at++]);
        return true;
    });
    // Cleared first because add() accumulates, and summed after the pass over the rows so that the
    // totals come from lot.kinds as that pass leaves it.
    lot.outliers = {};
    for (const LotKindSummary &kind : lot.kinds) lot.outliers.add(kind.outliers);
}

namespace {

// A repeated serial as Python sees it: its images named.
struct RepeatedSerialView {
    // Copies rather than references into the lot, so a view that Python keeps stays valid after
    // the lot is gone.
    std::string plugin, serial;
    uint64_t count = 0;
    // Python objects, so a view is built, copied and destroyed with the GIL held.
    std::vector<py::object> files;  // as os.listdir gives them (os.fsdecode of the bytes)
    // Three answers in one field: an empty optional reaches Python as None.
    std::optional<bool> identical;
};

// A lot as its pickled state: the inputs and the typed rows. The
// statistics are the rows' own, added again in input order as the run
// added them, so a copy's statistics are the lot's.
py::tuple lot_state(const LotResult &l) {
    // Two lists of equal length, matched by position: row i belongs to input i. Nothing derived is
    // stored; lot_from_state works it out again, so a new derived field needs no place here, while
    // a new field of Input does.
    py::list inputs, rows;
    for (const Input &input : l.inputs) {
        // Bytes and not str, because pybind11 turns a std::string into str by decoding it as
        // UTF-8, which raises for a path that holds other bytes.
        inputs.append(py::make_tuple(py::bytes(input.path), py::bytes(input.problem)));
    }
    // The typed format is the one read_typed_row takes back; lot_from_state has to change together
    // with the format chosen here.
    for (const ImageRow &row : l.rows) rows.append(py::bytes(row_text(row, RowFormat::Typed)));
    return py::make_tuple(inputs, rows);
}

// Rebuilds a lot in the order the callback of new_lot_result needs: inputs, then rows into the
// statistics, then the summary. An exception on the way drops the half-built lot with its
// shared_ptr.
std::shared_ptr<LotResult> lot_from_state(const py::tuple &state) {
    auto lot = new_lot_result();
    for (const auto &input : state[0].cast<py::list>()) {
        const auto pair = input.cast<py::tuple>();
        // pybind11 casts bytes to std::string without decoding, so path and problem come back byte
        // for byte.
        lot->inputs.push_back({pair[0].cast<std::string>(), pair[1].cast<std::string>()});
    }
    for (const auto &bytes : state[1].cast<py::list>()) {
        // The row is filled in place. The reference holds just for this turn of the loop, since
        // the next emplace_back may move the rows elsewhere.
        ImageRow &row = lot->rows.emplace_back();
        if (!read_typed_row(bytes.cast<std::string>(), row)) {
            throw py::value_error("not a pickled zubcal.LotStats");
        }
        // Added after the row has been read in full, and in stored order, since repeated serials
        // and golden sets are reported in order of arrival.
        lot->stats.add(row_lot_image(row));
    }
    // Rows and inputs are read side by side by index elsewhere, as by row_columns, so a state with
    // three inputs and two rows is refused.
    if (lot->rows.size() != lot->inputs.size()) {
        throw py::value_error("not a pickled zubcal.LotStats");
    }
    // Without this the copy would have its rows and statistics but an empty summary, kinds and
    // outliers, which are what the Python properties read.
    summarize(*lot);
    return lot;
}

}  // namespace

// Registers the value classes first, then gives them their value state, and last binds LotStats,
// whose properties hand those classes out. pybind11 can convert a returned struct just when its
// class is registered, so a new struct reached from a property needs its own class here.
void bind_lot_summary(py::module_ &m) {
    py::class_<LotOutlierCounts>(m, "OutlierCounts", "Outliers of a plug-in's images or the lot.")
        .def_readonly("values_outside", &LotOutlierCounts::valuesOutside,
                      "Parameter values outside their limits.")
        .def_readonly("images_outside", &LotOutlierCounts::imagesOutside)
        .def_readonly("values_beyond_3sigma", &LotOutlierCounts::valuesBeyond,
                      "Parameter values beyond 3 sd from their mean, every one counted.")
        .def_readonly("images_beyond_3sigma", &LotOutlierCounts::imagesBeyond,
                      "Images holding such a value, every one counted.")
        .def_readonly("beyond_3sigma_complete", &LotOutlierCounts::beyondComplete,
                      "Whether the 3-sigma counts are whole (always: the package counts every "
                      "value; the tool's JSON may give lower bounds).")
        .def("__repr__", [](const LotOutlierCounts &o) {
            // An incomplete count is marked as a lower bound, as in "images_beyond_3sigma=4 or
            // more)".
            return "OutlierCounts(images_outside=" + std::to_string(o.imagesOutside) +
                   ", images_beyond_3sigma=" + std::to_string(o.imagesBeyond) +
                   (o.beyondComplete ? "" : " or more") + ")";
        });
    py::class_<LotGoldenSet>(m, "GoldenSet",
                             "The golden ratios a plug-in's images are tested "
                             "against, and the images that carry them.")
        .def_property_readonly(
            "ratios",
            [](const LotGoldenSet &g) {
                // A tuple, so the three ratios cannot be assigned to one by one from Python.
                return py::make_tuple(g.ratios[0], g.ratios[1], g.ratios[2]);
            },
            "(R/G, B/G, Gr/Gb).")
        .def_readonly("images", &LotGoldenSet::images)
        .def_readonly("majority", &LotGoldenSet::majority, "The set most images carry.")
        .def_property_readonly(
            "files",
            [](const LotGoldenSet &g) {
                // A new list at each access: changing it in Python leaves the golden set as it
                // was, and a loop should fetch it once.
                std::vector<py::object> files;
                for (const auto &file : g.files) files.push_back(file_name_of_text(file));
                return files;
            },
            "The first of the files that carry it (all of them when len(files) == images), "
            "as os.listdir gives them.")
        .def("__repr__", [](const LotGoldenSet &g) {
            // The ratios go through Python's own repr, since std::to_string would write a fixed
            // six decimals. The last word appears for the majority set alone: "images=3,
            // majority)" against "images=3)".
            return "GoldenSet(ratios=" +
                   py::repr(py::make_tuple(g.ratios[0], g.ratios[1], g.ratios[2]))
                       .cast<std::string>() +
                   ", images=" + std::to_string(g.images) + (g.majority ? ", majority)" : ")");
        });
    py::class_<LotParameterSummary>(m, "ParameterStats", "One parameter over a plug-in's images.")
        .def_property_readonly("name",
                               [](const LotParameterSummary &p) {
                                   // The summary stores an index into kLotParameters and no name,
                                   // so the index must come from that same table.
                                   return std::string(kLotParameters[p.parameter].name);
                               })
        .def_readonly("count", &LotParameterSummary::count)
        .def_readonly("min", &LotParameterSummary::min)
        .def_readonly("max", &LotParameterSummary::max)
        .def_readonly("mean", &LotParameterSummary::mean)
        .def_readonly("sd", &LotParameterSummary::sd, "None for fewer than two values.")
        .def_readonly("cpk", &LotParameterSummary::cpk, "None for a parameter without limits.")
        .def_readonly("cpk_lower", &LotParameterSummary::cpkLower)
        .def_readonly("cpk_upper", &LotParameterSummary::cpkUpper)
        .def_readonly("outside_limits", &LotParameterSummary::outsideLimits,
                      "Images whose value lies outside its limits.")
        .def_property_readonly(
            "outside_files",
            [](const LotParameterSummary &p) {
                std::vector<py::object> files;
                // The summary keeps the text the tool names a file by; this turns it back into the
                // name that open() takes.
                for (const auto &o : p.outsideList) files.push_back(file_name_of_text(o.file));
                return files;
            },
            "The first of the files whose value lies outside its limits, as os.listdir gives "
            "them.")
        .def_property_readonly(
            "beyond_3sigma_files",
            [](const LotParameterSummary &p) {
                std::vector<py::object> files;
                // The stored order is kept, and with it the ranking by distance from the mean.
                for (const auto &o : p.beyond3Sigma) files.push_back(file_name_of_text(o.file));
                return files;
            },
            "The files whose value lies beyond 3 sd from the mean, most extreme first, as "
            "os.listdir gives them: all of them when beyond_3sigma_complete.")
        .def_property_readonly(
            "beyond_3sigma", [](const LotParameterSummary &p) { return p.beyond3SigmaCount; },
            "Images whose value lies beyond 3 sd from the mean, every one counted.")
        .def_property_readonly(
            "beyond_3sigma_complete",
            [](const LotParameterSummary &p) {
                // The count is optional, and without one the answer is false even for an empty
                // list. A count of 70 with 64 files listed gives false; a count of 0 with no files
                // gives true.
                return p.beyond3SigmaCount && p.beyond3Sigma.size() == *p.beyond3SigmaCount;
            },
            "Whether beyond_3sigma_files holds every such file (it holds the most extreme "
            "of them, at most 32 on each side).")
        .def_property_readonly(
            "outside_files_complete",
            [](const LotParameterSummary &p) { return p.outsideList.size() == p.outsideLimits; },
            "Whether outside_files holds every file outside its limits.")
        .def("__repr__", [](const LotParameterSummary &p) {
            // Takes an optional so that one helper serves the mean, sd and Cpk: an empty one
            // prints as None, and a value as Python writes a float, 0.1 and not 0.100000.
            const auto number = [](std::optional<double> x) {
                return x ? py::repr(py::float_(*x)).cast<std::string>() : std::string("None");
            };
            return "ParameterStats(" +
                   repr_field("name", py::str(std::string(kLotParameters[p.parameter].name))) +
                   ", count=" + std::to_string(p.count) + ", mean=" + number(p.mean) +
                   ", sd=" + number(p.sd) + ", cpk=" + number(p.cpk) + ")";
        });
    py::class_<LotKindSummary>(m, "PluginStats", "One plug-in's images, a population of their own.")
        .def_readonly("plugin", &LotKindSummary::plugin)
        .def_readonly("images", &LotKindSummary::images)
        .def_property_readonly(
            "parameters",
            [](const LotKindSummary &k) {
                // A Python dict keeps insertion order, so the parameters appear in the order of
                // k.parameters.
                py::dict byName;
                for (const auto &p : k.parameters) {
                    // Assigning an lvalue makes pybind11 store a copy, so an entry may outlive the
                    // PluginStats it came from, and changes to the dict do not reach back.
                    byName[py::str(std::string(kLotParameters[p.parameter].name))] = p;
                }
                return byName;
            },
            "Parameter name -> ParameterStats, in table order.")
        .def_readonly("outliers", &LotKindSummary::outliers)
        .def_readonly("golden_sets", &LotKindSummary::goldenSets,
                      "The golden sets the images carry, in order of arrival.")
        .def_readonly("golden_images_unkept", &LotKindSummary::goldenImagesUnkept,
                      "Images whose golden set came after the kept ones.")
        .def("__repr__", [](const LotKindSummary &k) {
            return "PluginStats(" + repr_field("plugin", py::str(k.plugin)) +
                   ", images=" + std::to_string(k.images) + ")";
        });
    py::class_<LotStatusWordCount>(m, "BlockYield", "One status word over the lot.")
        .def_readonly("word", &LotStatusWordCount::word)
        .def_readonly("images", &LotStatusWordCount::images)
        .def_readonly("ok", &LotStatusWordCount::ok)
        .def_property_readonly(
            "statuses",
            [](const LotStatusWordCount &w) {
                py::dict counts;
                // Keyed by status name, in the order w.statuses holds them; a status not in that
                // list has no key, so a reader should use get() with 0.
                for (const auto &[name, n] : w.statuses) counts[py::str(name)] = n;
                return counts;
            },
            "Status name -> images.")
        .def("__repr__", [](const LotStatusWordCount &w) {
            return "BlockYield(" + repr_field("word", py::str(w.word)) +
                   ", images=" + std::to_string(w.images) + ", ok=" + std::to_string(w.ok) + ")";
        });
    py::class_<RepeatedSerialView>(m, "RepeatedSerial",
                                   "A serial number carried by more than one image.")
        .def_readonly("plugin", &RepeatedSerialView::plugin)
        .def_readonly("serial", &RepeatedSerialView::serial)
        .def_readonly("count", &RepeatedSerialView::count, "Images that carry it.")
        .def_readonly("files", &RepeatedSerialView::files,
                      "The first of its images' files, in order (all when len(files) == count), "
                      "as os.listdir gives them.")
        .def_readonly("identical", &RepeatedSerialView::identical,
                      "True: its images are one file's bytes (retests); False: they differ; "
                      "None: not known.")
        .def("__repr__", [](const RepeatedSerialView &r) {
            return "RepeatedSerial(" + repr_field("plugin", py::str(r.plugin)) + ", " +
                   repr_field("serial", py::str(r.serial)) + ", count=" + std::to_string(r.count) +
                   ")";
        });
    // From here each class is fetched by the Python name it was registered under above, so these
    // calls must follow the registrations and a renamed class must be renamed in both places. A
    // member left out of a list is not part of the value state.
    add_value_state<&LotOutlierCounts::valuesOutside, &LotOutlierCounts::imagesOutside,
                    &LotOutlierCounts::valuesBeyond, &LotOutlierCounts::imagesBeyond,
                    &LotOutlierCounts::beyondComplete>(
        registered_class<LotOutlierCounts>(m, "OutlierCounts"));
    add_value_state<&LotGoldenSet::ratios, &LotGoldenSet::images, &LotGoldenSet::majority,
                    &LotGoldenSet::files>(registered_class<LotGoldenSet>(m, "GoldenSet"));
    // The parameter goes in as its table index, so reordering kLotParameters would give a stored
    // state another parameter's name.
    add_value_state<&LotParameterSummary::parameter, &LotParameterSummary::count,
                    &LotParameterSummary::min, &LotParameterSummary::max,
                    &LotParameterSummary::mean, &LotParameterSummary::sd, &LotParameterSummary::cpk,
                    &LotParameterSummary::cpkLower, &LotParameterSummary::cpkUpper,
                    &LotParameterSummary::outsideLimits, &LotParameterSummary::outsideList,
                    &LotParameterSummary::beyond3Sigma, &LotParameterSummary::beyondComplete,
                    &LotParameterSummary::beyond3SigmaCount>(
        registered_class<LotParameterSummary>(m, "ParameterStats"));
    add_value_state<&LotKindSummary::plugin, &LotKindSummary::images, &LotKindSummary::goldenSets,
                    &LotKindSummary::goldenImagesUnkept, &LotKindSummary::parameters,
                    &LotKindSummary::outliers>(registered_class<LotKindSummary>(m, "PluginStats"));
    add_value_state<&LotStatusWordCount::word, &LotStatusWordCount::images, &LotStatusWordCount::ok,
                    &LotStatusWordCount::statuses>(
        registered_class<LotStatusWordCount>(m, "BlockYield"));
    // The files here are already Python names, unlike the golden set's, which are stored as the
    // tool's text and converted on access.
    add_value_state<&RepeatedSerialView::plugin, &RepeatedSerialView::serial,
                    &RepeatedSerialView::count, &RepeatedSerialView::files,
                    &RepeatedSerialView::identical>(
        registered_class<RepeatedSerialView>(m, "RepeatedSerial"));
    // The holder is a shared_ptr to match what new_lot_result and lot_from_state return. It also
    // keeps the lot at one address, which the statistics' callback points to.
    py::class_<LotResult, std::shared_ptr<LotResult>>(
        m, "LotStats", "The lot statistics of a batch, as `zubcal batch --stats-json` has them.")
        .def_property_readonly("images", [](const LotResult &l) { return l.summary.images; })
        .def_property_readonly(
            "errors", [](const LotResult &l) { return l.summary.errors; },
            "Inputs that were not decoded.")
        .def_property_readonly(
            "all_ok", [](const LotResult &l) { return l.summary.allOk; },
            "Images whose every block is OK.")
        .def_property_readonly(
            "yield_fraction",
            [](const LotResult &l) {
                // An empty lot yields 0.0 instead of the NaN of 0/0. The casts keep the division
                // from being an integer one: 45 of 60 gives 0.75, not 0.
                return l.summary.images == 0 ? 0.0
                                             : static_cast<double>(l.summary.allOk) /
                                                   static_cast<double>(l.summary.images);
            },
            "all_ok / images.")
        .def_property_readonly(
            "plugins",
            [](const LotResult &l) {
                py::dict yields;
                for (const auto &p : l.summary.plugins) {
                    // Each value is a plain tuple, images first and then those all OK, so callers
                    // depend on this order.
                    yields[py::str(p.plugin)] = py::make_tuple(p.images, p.allOk);
                }
                return yields;
            },
            "Plug-in name ('' for images no plug-in took) -> (images, all OK).")
        .def_property_readonly(
            "blocks", [](const LotResult &l) { return l.summary.statusWords; },
            "Per status word: images, OK, and the count of each status.")
        .def_property_readonly(
            "kinds", [](const LotResult &l) { return l.kinds; },
            "Per plug-in: its parameters with mean, sd and Cpk, and outliers.")
        .def_property_readonly(
            "repeated_serials",
            [](const LotResult &l) {
                // Built anew at each access from the summary and the inputs, so the lot itself
                // holds no Python objects for it.
                std::vector<RepeatedSerialView> repeats;
                for (const auto &r : l.summary.repeatedSerials) {
                    RepeatedSerialView &view = repeats.emplace_back();
                    view.plugin = r.plugin;
                    view.serial = r.serial;
                    view.count = r.count;
                    view.identical = r.identical();
                    for (const uint64_t image : r.images) {
                        // The summary holds input indexes, so images 2 and 5 are named by
                        // inputs[2] and inputs[5]. The name is made from the path's own bytes,
                        // with no way round through the tool's text.
                        view.files.push_back(file_name(l.inputs[image].path));
                    }
                }
                return repeats;
            },
            "Every serial number carried by more than one image, in the order they repeated.")
        .def_property_readonly(
            "files_of_no_image_size",
            [](const LotResult &l) { return l.summary.filesOfNoImageSize; },
            "Inputs whose size is no image's: rows, not images.")
        .def_property_readonly(
            "outliers", [](const LotResult &l) { return l.outliers; },
            "The outliers of every plug-in's images, each counted.")
        .def(
            "to_json", [](const LotResult &l) { return lot_summary_json(l.summary).dump(2); },
            "The same document as `zubcal batch --stats-json`.")
        .def(
            "_csv_text",
            [](const LotResult &l) {
                // Each line ends in a newline, the last one too; a lot without rows gives the
                // header line alone.
                std::string text = csv_header() + '\n';
                for (const ImageRow &row : l.rows) text.append(csv_line(row)).push_back('\n');
                return text;
            },
            "The rows as `zubcal batch --csv` writes them.")
        .def(
            "__str__", [](const LotResult &l) { return lot_summary_text(l.summary); },
            "The summary as `zubcal batch` prints it.")
        .def("__repr__",
             [](const LotResult &l) {
                 // One short line for the interpreter, such as "LotStats(images=60, all_ok=45,
                 // errors=2)"; the full summary is left to __str__.
                 return "LotStats(images=" + std::to_string(l.summary.images) +
                        ", all_ok=" + std::to_string(l.summary.allOk) +
                        ", errors=" + std::to_string(l.summary.errors) + ")";
             })
        .def(py::pickle(&lot_state, &lot_from_state));
}

}  // namespace zubcal::python
