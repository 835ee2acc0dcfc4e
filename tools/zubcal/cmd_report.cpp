// zubcal report INPUT... -o REPORT.html: one self-contained page about an
// image (its overview sheet), two images (both sheets and what differs), or
// a lot (yield, spreads against limits, repeated serials, golden sets,
// outliers, lot-wide shading maps, and sheets for the images that need one).
#include <sys/stat.h>
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/check/record_diff.h>
#include <zub_cal_host/core/message_parts.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/core/wire.h>
#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/lot/lot_pictures.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/image_row.h>
#include <zub_cal_host/run/lot_session.h>
#include <zub_cal_host/run/worker_pool.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "commands.h"
#include "history_charts.h"
#include "history_import.h"
#include "history_page_writer.h"
#include "image_io.h"
#include "interrupt_cleanup.h"
#include "output_file.h"
#include "progress_bar.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

struct ReportArgs {
    std::vector<std::string> inputs;
    std::string output;
    LotOptions options;
    bool lot = false;
    size_t sheets = 10;
    HistoryOptions history;
    TrendOptions trend;  // of the history page
};

bool is_folder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One image decoded for its sheet, in a worker: by the worker's fresh
// plug-in, and read by the image check as that plug-in reads it.
struct Decoded {
    report::SheetInput sheet;
    bool ok = false;
};

// `given`: the image already read (from standard input), else read here.
Decoded decode_for_sheet(const std::string &file, const std::string &anchor, BatchWorker &decoder,
                         const DecodeOptions &options, std::span<const uint8_t> given = {}) {
    Decoded d;
    d.sheet.name = file_name_text(file);
    d.sheet.anchor = anchor;
    try {
        const auto image = given.empty() ? decoder.read(file, image_size_limit(options)) : given;
        DecodeResult r = decoder.decode(image, options);
        auto kind = plugin_by_name(r.pluginName);
        if (!kind) kind = plugin_for_image_size(image.size());
        if (kind) d.sheet.check = check_image(image, *kind);
        d.ok = r.allOk();
        d.sheet.result = std::move(r);
    } catch (const Error &e) {
        d.sheet.error = e.text_beside(d.sheet.name);
    } catch (const std::exception &e) {
        d.sheet.error = e.what();
    }
    return d;
}

// What the image holds, as its sheet's image check read it.
ImageValues stored_of(const report::SheetInput &sheet) {
    if (!sheet.check) return {};
    return {sheet.check->wb, sheet.check->af, sheet.check->pdaf};
}

// A page made in a worker: whether every image on it is OK, then its HTML.
std::string page_message(bool ok, const std::string &html) { return framed({part_of(ok), html}); }

// Renders each input's sheet in worker processes, each image decoded
// afresh; returns them in input order. An input with a problem, or whose
// decode crashes or hangs, has a page from failed().
std::vector<std::string> render_in_workers(
    const std::vector<Input> &inputs, const ReportArgs &args,
    const std::function<std::string(size_t, BatchWorker &)> &render,
    const std::function<std::string(size_t, const std::string &)> &failed) {
    std::vector<std::string> pages(inputs.size());
    LotRunSteps steps;
    steps.work = render;
    steps.errorMessage = failed;
    steps.take = [&](size_t input, std::string_view page) {
        pages[input] = page;
        return true;
    };
    run_lot(inputs, args.options.setup(), steps, {});
    return pages;
}

// The lot as its title names it: a folder by its name, several inputs by
// the first and how many more; and where it lies, as an absolute path.
std::pair<std::string, std::string> lot_name_and_path(const std::vector<std::string> &inputs) {
    namespace fs = std::filesystem;
    const auto absolute = [](const std::string &input) {
        std::error_code error;
        fs::path p = fs::absolute(fs::path(input), error).lexically_normal();
        if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // "lot/" -> "lot"
        return p;
    };
    const fs::path first = absolute(inputs[0]);
    std::string name = file_name_text(first.filename().string());
    if (inputs.size() > 1) name += " and " + std::to_string(inputs.size() - 1) + " more";
    fs::path where = inputs.size() == 1 ? first : first.parent_path();
    for (size_t i = 0; inputs.size() > 1 && i < inputs.size(); ++i) {
        const fs::path p = absolute(inputs[i]).parent_path();
        while (!where.empty() &&
               std::mismatch(where.begin(), where.end(), p.begin(), p.end()).first != where.end()) {
            where = where.parent_path() == where ? fs::path() : where.parent_path();
        }
    }
    return {name, file_name_text(where.string())};
}

// The local date and time of the run, to the second, with its offset.
std::string run_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64];
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) == 0) {
        return "an unknown time";
    }
    return text;
}

std::string version_note(const std::vector<std::string> &inputs) {
    std::string names;
    for (const auto &i : inputs) names += (names.empty() ? "" : ", ") + file_name_text(i);
    return "<p class=\"note\">Made by zubcal " ZUBCAL_VERSION " from " + report::html_text(names) +
           ". Every image was decoded by the plug-in in its just-loaded state, through the "
           "function table the camera HAL uses.</p>\n";
}

// Where the text goes: standard error when the page goes to standard output.
std::ostream &text_stream(const ReportArgs &args) {
    return is_standard_stream(args.output) ? std::cerr : std::cout;
}

// One image or two: the pages are made whole in a worker.
int run_images(const ReportArgs &args, const DecodeOptions &options, OutputFile &out) {
    const bool two = args.inputs.size() == 2;
    // As decode and diff: an image that cannot be read stops the command.
    // Standard input is read here, once, for the worker to decode.
    std::optional<ImageFile> fromStdin;
    for (const auto &input : args.inputs) {
        if (is_standard_stream(input)) {
            fromStdin = read_image(input, options);
            continue;
        }
        const std::string problem = image_file_problem(input, image_size_limit(options));
        if (!problem.empty()) throw Error(file_name_text(input), problem);
    }
    const auto given = [&](const std::string &input) {
        return is_standard_stream(input) ? fromStdin->image() : std::span<const uint8_t>();
    };
    const auto pages = render_in_workers(
        {Input{args.inputs[0], {}}}, args,
        [&](size_t, BatchWorker &decoder) {
            const Decoded a = decode_for_sheet(args.inputs[0], "image-a", decoder, options,
                                               given(args.inputs[0]));
            if (!two) {
                return page_message(a.ok, report::image_sheet_html(a.sheet));
            }
            const Decoded b = decode_for_sheet(args.inputs[1], "image-b", decoder, options,
                                               given(args.inputs[1]));
            std::string html;
            if (a.sheet.result && b.sheet.result) {
                html = report::diff_html(diff_images(*a.sheet.result, stored_of(a.sheet),
                                                     *b.sheet.result, stored_of(b.sheet)),
                                         a.sheet.name, b.sheet.name);
            }
            html += report::image_sheet_html(a.sheet) + report::image_sheet_html(b.sheet);
            return page_message(a.ok && b.ok, html);
        },
        [&](size_t, const std::string &why) {
            std::string names = file_name_text(args.inputs[0]);
            if (two) names += " and " + file_name_text(args.inputs[1]);
            throw Error(names, why);
            return std::string();
        });
    std::string_view parts[2];
    bool ok = false;
    if (!unframe(pages[0], parts) || !value_of(parts[0], ok)) {
        throw Error(file_name_text(args.inputs[0]), "the worker returned no page");
    }
    const std::string title =
        two ? "Calibration images compared" : "Calibration image " + file_name_text(args.inputs[0]);
    out.write(report::page_begin(title, "run " + run_time_text()));
    out.write(version_note(args.inputs));
    out.write(parts[1]);
    out.write(report::page_end());
    out.commit();
    text_stream(args) << "wrote " << file_name_text(args.output) << '\n';
    return ok ? kExitOk : kExitFailed;
}

// The images of a lot, kept out of memory until the page's table of every
// image is written: encoded, in a temporary file that goes with the process.
class ImageSpill {
  public:
    ImageSpill() : file_(std::tmpfile()) {
        if (file_ == nullptr) throw Error("temporary file", std::strerror(errno));
    }
    ~ImageSpill() { std::fclose(file_); }
    ImageSpill(const ImageSpill &) = delete;
    ImageSpill &operator=(const ImageSpill &) = delete;

    void add(const LotImage &image) {
        if (!write_part(file_, encode_lot_image(image))) fail();
    }
    // Calls each(index, image) for every image added, in order.
    void replay(const std::function<void(size_t, const LotImage &)> &each) {
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) fail();
        std::string bytes;
        for (size_t i = 0; read_part(file_, bytes); ++i) {
            LotImage image;
            if (!decode_lot_image(bytes, image)) fail();
            each(i, image);
        }
        if (std::ferror(file_)) fail();
    }

  private:
    [[noreturn]] void fail() { throw Error("temporary file", std::strerror(errno)); }
    std::FILE *file_;
};

// The kinds of failure an image shows, each with its plug-in: a block's
// status ("dw wbStatus LIMIT_FAILURE"), or the image not decoded.
std::vector<std::string> failure_kinds(const LotImage &image) {
    const std::string plugin = image.plugin.empty() ? "none" : image.plugin;
    if (!image.error.empty()) return {plugin + " not decoded"};
    std::vector<std::string> kinds;
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        const std::optional<int32_t> &code = image.status[w];
        if (!code || *code == OK) continue;
        kinds.push_back(plugin + " " + std::string(kBatchColumns[kFirstStatusColumn + w].name) +
                        " " + status_name(*code));
    }
    return kinds;
}

int run_lot_report(const ReportArgs &args, const DecodeOptions &options, OutputFile &out) {
    const LotSelection selection{image_size_limit(options), args.options.globs, {&out}};
    const std::vector<Input> inputs = collect_inputs(args.inputs, selection);
    require_an_image_size(args.inputs, inputs, selection, options);
    LotStats lot([&inputs](uint64_t i) { return file_name_text(inputs[i].path); });
    LotPictures pictures;
    ImageSpill spill;
    // Failing images as they come: the first ones for the list and the sheets.
    constexpr size_t kFailuresListed = 200;
    std::vector<LotImage> failures;
    std::vector<size_t> failureInputs;
    uint64_t failureCount = 0;
    // The first decoded image of each plug-in, for a sample sheet of each.
    std::map<std::string, size_t> firstOfPlugin;
    std::optional<HistoryImport> history;
    if (args.history.wanted()) {
        history.emplace(args.history, args.inputs);
        history->ready();
    }
    ProgressBar progress(inputs.size());

    // A worker's part of each row: the shading entries of the decode it was
    // made from (none when the shading did not decode).
    std::vector<float> decodedLsc;
    LotSessionSteps steps;
    steps.seen = [&](const DecodeResult &r) {
        if (r.lsc && r.lsc->dataValid == 1) {
            const float *first = &r.lsc->gainTables[0][0];
            decodedLsc.assign(first, first + LSC_TABLE_COUNT * LSC_TABLE_ENTRIES);
        }
    };
    steps.part = [&](const ImageRow &) {
        std::string part;
        WireWriter w(part);
        w.put(std::span<const float>(decodedLsc));
        decodedLsc.clear();
        return part;
    };
    std::vector<float> lsc;
    steps.take = [&](size_t input, const LotSessionRow &row) -> std::optional<bool> {
        WireReader in(row.part);
        in.get(lsc);
        if (!in.ok() || !in.atEnd()) return std::nullopt;
        const LotImage &image = row.image;
        lot.add(image);
        if (history) history->add(inputs[input].path, row.fileSize, row.sha256, image);
        pictures.add(image,
                     lsc.empty() ? std::nullopt : std::optional<std::span<const float>>(lsc));
        spill.add(image);
        if (image.error.empty() && !image.plugin.empty())
            firstOfPlugin.emplace(image.plugin, input);
        // A file of no image size is no image, so no failed one.
        const bool ok = (image.ok && image.error.empty()) || image.noImageSize;
        if (!ok) {
            ++failureCount;
            if (failures.size() < kFailuresListed) {
                failures.push_back(image);
                failureInputs.push_back(input);
            }
        }
        return ok;
    };
    run_lot_session(
        inputs, {options, args.options.setup(), history.has_value(), lot_progress(progress), {}},
        steps);
    progress.clear();

    // Sheets: a sample of every kind of failure of every plug-in first,
    // then one image of each plug-in not shown yet, then the outliers, then
    // more failing images.
    const LotSummary stats = lot.summary();
    std::set<std::string> outlierFiles;
    for (const LotKindSummary &kind : stats.kinds) {
        for (const LotParameterSummary &p : kind.parameters) {
            for (const auto &o : p.outsideList) outlierFiles.insert(o.file);
            for (const auto &o : p.beyond3Sigma) outlierFiles.insert(o.file);
        }
    }
    std::vector<size_t> outlierInputs;
    if (!outlierFiles.empty()) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (outlierFiles.count(file_name_text(inputs[i].path))) outlierInputs.push_back(i);
        }
    }
    std::vector<size_t> chosen;
    std::set<size_t> taken;
    const auto take = [&](size_t i) {
        if (chosen.size() < args.sheets && taken.insert(i).second) chosen.push_back(i);
    };
    // One image per kind of failure, and the plug-ins they show, whatever
    // the room: what is wanted does not depend on how much is shown.
    std::set<std::string> failureKinds, shownPlugins;
    std::vector<size_t> kindInputs;
    for (size_t k = 0; k < failures.size(); ++k) {
        bool newKind = false;
        for (const std::string &kind : failure_kinds(failures[k])) {
            newKind |= failureKinds.insert(kind).second;
        }
        if (newKind) {
            kindInputs.push_back(failureInputs[k]);
            shownPlugins.insert(failures[k].plugin);
        }
    }
    std::vector<size_t> samples;
    for (const auto &[plugin, input] : firstOfPlugin) {
        if (!shownPlugins.count(plugin)) samples.push_back(input);
    }
    for (const size_t i : kindInputs) take(i);
    for (const size_t i : samples) take(i);
    for (const size_t i : outlierInputs) take(i);
    for (const size_t i : failureInputs) take(i);
    std::set<size_t> wanted(failureInputs.begin(), failureInputs.end());
    wanted.insert(outlierInputs.begin(), outlierInputs.end());
    wanted.insert(samples.begin(), samples.end());
    const size_t wantedCount = wanted.size() + (failureCount - failureInputs.size());

    // Anchors by file as the statistics name it, and by input.
    std::unordered_map<std::string, std::string> anchors;
    std::unordered_map<size_t, std::string> inputAnchors;
    std::vector<std::string> anchorOfInput(chosen.size());
    for (size_t k = 0; k < chosen.size(); ++k) {
        anchorOfInput[k] = "image-" + std::to_string(chosen[k]);
        anchors[file_name_text(inputs[chosen[k]].path)] = anchorOfInput[k];
        inputAnchors[chosen[k]] = anchorOfInput[k];
    }
    const report::SheetLink link = [&](const std::string &file) {
        const auto found = anchors.find(file);
        return found == anchors.end() ? std::string() : found->second;
    };

    std::vector<Input> sheetInputs;
    for (const size_t i : chosen) sheetInputs.push_back(inputs[i]);
    const auto sheets = render_in_workers(
        sheetInputs, args,
        [&](size_t k, BatchWorker &decoder) {
            return report::image_sheet_html(
                decode_for_sheet(sheetInputs[k].path, anchorOfInput[k], decoder, options).sheet);
        },
        [&](size_t k, const std::string &why) {
            report::SheetInput sheet;
            sheet.name = file_name_text(inputs[chosen[k]].path);
            sheet.anchor = anchorOfInput[k];
            sheet.error = why;
            return report::image_sheet_html(sheet);
        });

    const auto [lotName, lotPath] = lot_name_and_path(args.inputs);
    const std::string overview = report::lot_overview_html(stats, pictures, link);
    const std::string failureList = report::failures_html(failures, failureCount, link);
    const std::string sheetsHeading = report::sheets_heading_html(sheets.size(), wantedCount);
    const std::string tableHead = report::summary_table_begin(lot.images());
    out.write(report::page_begin("Calibration lot report: " + lotName,
                                 lotPath + ", run " + run_time_text()));
    out.write(version_note(args.inputs));
    out.write(report::contents_html({overview, failureList, sheetsHeading, tableHead}));
    out.write(overview);
    out.write(failureList);
    out.write(sheetsHeading);
    for (const auto &s : sheets) out.write(s);
    out.write(tableHead);
    spill.replay([&](size_t i, const LotImage &image) {
        if (image.noImageSize) return;
        const auto found = inputAnchors.find(i);
        out.write(
            report::summary_row_html(image, found == inputAnchors.end() ? "" : found->second));
    });
    out.write(report::summary_table_end());
    out.write(report::page_end());
    out.commit();
    text_stream(args) << lot_summary_text(stats) << "wrote " << file_name_text(args.output) << ": "
                      << lot.images() << " images, " << sheets.size() << " sheets\n";
    if (history) history->store(stats, text_stream(args));
    return lot.allOk() == lot.images() && lot.images() > 0 ? kExitOk : kExitFailed;
}

int run_report(const ReportArgs &args) {
    DecodeOptions options;
    apply_plugin_to_load(args.options.plugin, options);
    const InterruptCleanup cleanup;
    // Opened first, so an unwritable file stops the run before it starts,
    // and a walk knows it.
    OutputFile out(args.output);
    if (args.inputs.empty()) {
        if (!args.history.wanted()) throw Error("report", "give the images to report, or --db");
        return write_history_page(args.history.db, args.history.database, args.trend.settings(),
                                  "made " + run_time_text(), args.output, out, text_stream(args));
    }
    const bool folders = std::any_of(args.inputs.begin(), args.inputs.end(), is_folder);
    const auto fromStdin =
        std::count_if(args.inputs.begin(), args.inputs.end(), is_standard_stream);
    if (!args.lot && !args.history.wanted() && !folders && args.inputs.size() <= 2 &&
        fromStdin <= 1) {
        return run_images(args, options, out);
    }
    if (fromStdin > 0) {
        throw Error("-",
                    "standard input holds one image: report it alone or beside one other "
                    "image, not as part of a lot");
    }
    return run_lot_report(args, options, out);
}

}  // namespace

void add_report_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<ReportArgs>();
    CLI::App *cmd = app.add_subcommand(
        "report",
        "Write one self-contained HTML page (pictures inline, no script, no network) about "
        "calibration images. One image: its overview sheet (manufacturing text, status words, "
        "every block's CRCs and limit tests, WB and AF against their limits, the lens-shading "
        "tables and PDAF maps). Two images: both sheets and what differs, with the map "
        "differences drawn. A folder or more images (or --lot): the lot's yield, histograms "
        "with limits and Cpk, repeated serials, golden sets, outliers, lot-wide shading maps, "
        "and sheets for failing and outlying images. With --db and no inputs: the lot "
        "history's page (yield per lot, a control chart per parameter with its limits and "
        "flagged lots, the serials repeated across lots). Exit status 0 when every image "
        "decoded with every block OK (for the history page: no rule break and no repeated "
        "serial), 1 otherwise, 2 on usage or I/O errors.");
    cmd->add_option(
        "INPUTS", args->inputs,
        "Image files, or folders to search for them (- for one image on standard input); none "
        "with --db for the history's page");
    cmd->add_option("-o,--output", args->output, "The HTML file to write (- for standard output)")
        ->required();
    cmd->add_flag("--lot", args->lot, "A lot page even for one or two image files");
    cmd->add_option("--sheets", args->sheets,
                    "At most this many image sheets on a lot page: failing images, then outliers")
        ->capture_default_str()
        ->check(CLI::Range(0, 10000));
    add_lot_options(*cmd, args->options,
                    "Unload and load the plug-in again for every image (as batch --reload)");
    add_timeout_option(*cmd, args->options.timeout);
    add_history_options(*cmd, args->history, "--lot-name");
    add_trend_options(*cmd, args->trend);
    cmd->callback([args, &exitCode] { exitCode = run_report(*args); });
}

}  // namespace zubcal::tool
