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
#include <zub_cal_host/report/lot_report.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/report/sheet_render.h>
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

// Turns the inputs of one command line into a single HTML page, by one of three paths. run_report
// opens the output first, then passes it to run_images, run_lot_report or write_history_page, as
// the number and type of inputs and the options decide. The two image paths get their content from
// report code driven through callbacks, and commit the output after the last write. The callback
// set in add_report_command stores the returned exit status. An Error is not caught here, so it
// leaves the output uncommitted when it comes before the commit.
struct ReportArgs {
    std::vector<std::string> inputs;
    std::string output;
    LotOptions options;
    bool lot = false;
    size_t sheets = 10;
    HistoryOptions history;
    TrendOptions trend;  // of the history page
};

// stat follows symbolic links, so a link to a folder counts as a folder. A path stat fails on
// gives false, which means a missing file is not reported here but by the code that reads it.
bool is_folder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A page made in a worker: whether every image on it is OK, then its HTML.
std::string page_message(bool ok, const std::string &html) { return framed({part_of(ok), html}); }

// The names are joined first and then passed through html_text as one string, because the note
// goes into the page as markup.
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
    // The caller guarantees one or two inputs, at most one of them standard input. inputs[1] may
    // be touched only where this flag is set.
    const bool two = args.inputs.size() == 2;
    // As decode and diff: an image that cannot be read stops the command.
    // Standard input is read here, once, for the worker to decode.
    std::optional<ImageFile> fromStdin;
    for (const auto &input : args.inputs) {
        if (is_standard_stream(input)) {
            fromStdin = read_image(input, options);
            continue;
        }
        // An empty text means no problem was found. The test runs before a worker is started, so
        // an unreadable second image stops the command before the first is decoded.
        const std::string problem = image_file_problem(input, image_size_limit(options));
        if (!problem.empty()) throw Error(file_name_text(input), problem);
    }
    // Hands over the bytes already read from standard input; a named file gets an empty span
    // beside its path. The optional may be dereferenced because the loop above filled it for "-",
    // and it must stay alive while the pages are made.
    const auto given = [&](const std::string &input) {
        return is_standard_stream(input) ? fromStdin->image() : std::span<const uint8_t>();
    };
    // The job list has one entry even for two images, so a single call decodes both and pages[0]
    // holds the whole page. That is why the callbacks ignore their index.
    const auto pages = report::render_in_workers(
        {Input{args.inputs[0], {}}}, args.options.setup(),
        [&](size_t, BatchWorker &decoder) {
            const report::Decoded a = report::decode_for_sheet(args.inputs[0], "image-a", decoder,
                                                               options, given(args.inputs[0]));
            if (!two) {
                return page_message(a.ok, report::image_sheet_html(a.sheet));
            }
            const report::Decoded b = report::decode_for_sheet(args.inputs[1], "image-b", decoder,
                                                               options, given(args.inputs[1]));
            std::string html;
            // A comparison needs both results. If either is absent, the page still shows both
            // sheets, without the part about differences.
            if (a.sheet.result && b.sheet.result) {
                html = report::diff_html(diff_images(*a.sheet.result, report::stored_of(a.sheet),
                                                     *b.sheet.result, report::stored_of(b.sheet)),
                                         a.sheet.name, b.sheet.name);
            }
            html += report::image_sheet_html(a.sheet) + report::image_sheet_html(b.sheet);
            // The flag joins the state of the two images and does not look at the comparison: two
            // images that differ but are both OK still end in exit status 0.
            return page_message(a.ok && b.ok, html);
        },
        [&](size_t, const std::string &why) {
            std::string names = file_name_text(args.inputs[0]);
            if (two) names += " and " + file_name_text(args.inputs[1]);
            // Ends the command before anything was written to the output. The return after it is
            // never reached, but gives the lambda its string return type.
            throw Error(names, why);
            return std::string();
        });
    // Takes apart what page_message framed: parts[0] is the flag, parts[1] the HTML. The parts are
    // views, so pages must live until the HTML has been written.
    std::string_view parts[2];
    bool ok = false;
    if (!unframe(pages[0], parts) || !value_of(parts[0], ok)) {
        throw Error(file_name_text(args.inputs[0]), "the worker returned no page");
    }
    const std::string title =
        two ? "Calibration images compared" : "Calibration image " + file_name_text(args.inputs[0]);
    out.write(report::page_begin(title, "run " + report::run_time_text()));
    out.write(version_note(args.inputs));
    out.write(parts[1]);
    out.write(report::page_end());
    // Comes after the last write and before the message, so "wrote" is told only once the commit
    // has returned.
    out.commit();
    text_stream(args) << "wrote " << file_name_text(args.output) << '\n';
    return ok ? kExitOk : kExitFailed;
}

int run_lot_report(const ReportArgs &args, const DecodeOptions &options, OutputFile &out) {
    // The output is already open and may lie in a folder that is searched, so the selection is
    // told about it.
    const LotSelection selection{image_size_limit(options), args.options.globs, {&out}};
    const std::vector<Input> inputs = collect_inputs(args.inputs, selection);
    require_an_image_size(args.inputs, inputs, selection, options);
    std::optional<HistoryImport> history;
    if (args.history.wanted()) {
        history.emplace(args.history, args.inputs);
        // Called before any image is decoded, so a failure here does not cost the work of a whole
        // lot.
        history->ready();
    }
    ProgressBar progress(inputs.size());
    const report::LotReportRun run{args.inputs,
                                   options,
                                   args.options.setup(),
                                   args.sheets,
                                   history.has_value(),
                                   lot_progress(progress),
                                   version_note(args.inputs)};
    report::LotReportSteps steps;
    // The callbacks refer to locals of this function, which are still alive because
    // write_lot_report is called from here.
    steps.write = [&out](std::string_view html) { out.write(html); };
    if (history) {
        // The index counts the collected inputs, not the command line's: one folder argument may
        // stand for hundreds of images. Without a history this step stays unset.
        steps.taken = [&](size_t input, const LotSessionRow &row) {
            history->add(inputs[input].path, row.fileSize, row.sha256, row.image);
        };
    }
    steps.decoded = [&progress] { progress.clear(); };
    // Starts as failed, so a return without a call of done cannot look like success.
    int exitCode = kExitFailed;
    steps.done = [&](const report::LotReportDone &done) {
        // The order matters: if the commit throws, the lot is not stored in the history; if
        // storing throws, the finished page is already in place.
        out.commit();
        text_stream(args) << lot_summary_text(done.stats) << "wrote " << file_name_text(args.output)
                          << ": " << done.images << " images, " << done.sheets << " sheets\n";
        if (history) history->store(done.stats, text_stream(args));
        // With 49 of 50 images OK the status is 1. A lot of no images also gives 1, although 0
        // equals 0, because of the second test.
        exitCode = done.allOk == done.images && done.images > 0 ? kExitOk : kExitFailed;
    };
    report::write_lot_report(inputs, run, steps);
    return exitCode;
}

int run_report(const ReportArgs &args) {
    DecodeOptions options;
    apply_plugin_to_load(args.options.plugin, options);
    // Declared before the output file, so it is destroyed after it and covers that object's whole
    // life.
    const InterruptCleanup cleanup;
    // Opened first, so an unwritable file stops the run before it starts,
    // and a walk knows it.
    OutputFile out(args.output);
    // Without inputs the page is about the history alone. This is the one path that uses the trend
    // options.
    if (args.inputs.empty()) {
        if (!args.history.wanted()) throw Error("report", "give the images to report, or --db");
        return write_history_page(args.history.db, args.history.database, args.trend.settings(),
                                  "made " + report::run_time_text(), args.output, out,
                                  text_stream(args));
    }
    const bool folders = std::any_of(args.inputs.begin(), args.inputs.end(), is_folder);
    const auto fromStdin =
        std::count_if(args.inputs.begin(), args.inputs.end(), is_standard_stream);
    // One or two plain files come this way; three files, a folder, --lot or a history make a lot.
    // Two "-" inputs are kept out too, since the stream can be read once, and they end in the
    // error below.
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
    // The options are bound to fields of this object and the callback shares its ownership,
    // because parsing happens after this function has returned. exitCode is held by reference and
    // must outlive the app's parsing as well.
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
    // Zero is allowed. The page for one or two images does not read this value.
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
