// zubcal batch DIR|FILES...: decode many images, each by a just-loaded
// plug-in, one row per image, a yield summary and the lot statistics.
#include <unistd.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/run/lot_session.h>
#include <zub_cal_host/run/row_text.h>
#include <zub_cal_host/text/text_table.h>

#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "commands.h"
#include "history_import.h"
#include "image_io.h"
#include "interrupt_cleanup.h"
#include "output_file.h"
#include "progress_bar.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

struct BatchArgs {
    std::vector<std::string> inputs;
    std::string csv;
    std::string jsonl;
    std::string statsJson;
    LotOptions lot;
    DecodeOptions place;  // --offset, --length
    HistoryOptions history;
};

// Where the rows go: a CSV or JSON-lines file ("-" for standard output), or
// a readable table on standard output. A file is written whole or not at
// all: it takes its name only when the run has finished.
class RowSink {
  public:
    explicit RowSink(const BatchArgs &args) {
        const std::string &path = !args.csv.empty() ? args.csv : args.jsonl;
        csv_ = !args.csv.empty();
        jsonl_ = !args.jsonl.empty();
        toStdout_ = path == "-";
        if (!path.empty() && !toStdout_) {
            file_.emplace(path);
        }
        if (csv_) {
            write(csv_header() + '\n');
        }
    }

    // The rows file, while it is being written.
    const OutputFile *file() const { return file_ ? &*file_ : nullptr; }

    // Machine rows on standard output push the summary to standard error.
    bool rowsOnStdout() const { return toStdout_; }

    // The form the workers write each row in.
    RowFormat format() const {
        if (csv_) return RowFormat::Csv;
        return jsonl_ ? RowFormat::JsonLine : RowFormat::TableCells;
    }

    // One row's text in format(); the readable table is printed at the end.
    void add(std::string_view text) {
        if (csv_ || jsonl_) {
            write(text);
            write("\n");
        } else {
            table_.add(read_table_cells(text));
        }
    }

    // The readable table (on `text`), or the file given its name.
    void finish(std::ostream &text) {
        if (file_) {
            file_->commit();
            return;
        }
        if (csv_ || jsonl_) {
            return;
        }
        text << table_.render("");
    }

  private:
    void write(std::string_view text) {
        if (file_) {
            file_->write(text);
        } else {
            std::cout << text;
        }
    }

    bool csv_ = false, jsonl_ = false, toStdout_ = false;
    std::optional<OutputFile> file_;
    TextTable table_{table_heading()};
};

int run_batch(const BatchArgs &args) {
    if (!args.csv.empty() && !args.jsonl.empty()) {
        throw Error("--csv and --jsonl", "choose one");
    }
    // Standard output takes one output; the text then goes to standard error.
    const bool statsOnStdout = args.statsJson == "-";
    if (statsOnStdout && (args.csv == "-" || args.jsonl == "-")) {
        throw Error(std::string(args.csv == "-" ? "--csv" : "--jsonl") + " - and --stats-json -",
                    "only one output can go to standard output");
    }
    DecodeOptions options = args.place;
    apply_plugin_to_load(args.lot.plugin, options);
    const InterruptCleanup cleanup;
    // Opened first, so an unwritable file stops the run before it starts,
    // and the walk knows them.
    std::optional<OutputFile> statsFile;
    if (!args.statsJson.empty()) {
        statsFile.emplace(args.statsJson);
    }
    RowSink sink(args);
    std::optional<HistoryImport> history;
    if (args.history.wanted()) history.emplace(args.history, args.inputs);
    LotSelection selection{image_size_limit(options), args.lot.globs, {}};
    for (const OutputFile *output :
         {sink.file(), statsFile ? &std::as_const(*statsFile) : nullptr}) {
        if (output != nullptr) selection.outputs.push_back(output);
    }
    const std::vector<Input> inputs = collect_inputs(args.inputs, selection);
    require_an_image_size(args.inputs, inputs, selection, options);
    if (history) history->ready();
    // Fed in input order, so an add number is an index into `inputs`.
    LotStats lot([&inputs](uint64_t i) { return file_name_text(inputs[i].path); });
    ProgressBar progress(inputs.size());

    // The workers format the rows and send the image as the statistics see
    // it ahead of the text, so that here a row is only counted and written,
    // and two workers keep two cores busy.
    const RowFormat format = sink.format();
    // Rows streamed to the terminal the bar is on take the bar off first.
    const bool rowsOnTerminal = sink.rowsOnStdout() && ::isatty(STDOUT_FILENO) == 1;
    LotSessionSteps steps;
    steps.part = [format](const ImageRow &row) { return row_text(row, format); };
    steps.take = [&](size_t input, const LotSessionRow &row) -> std::optional<bool> {
        if (rowsOnTerminal) {
            progress.clear();
        }
        lot.add(row.image);
        // A file of no image size is no failed image.
        const bool passed = row.image.ok || row.image.noImageSize;
        if (history) history->add(inputs[input].path, row.fileSize, row.sha256, row.image);
        sink.add(row.part);
        if (rowsOnTerminal) {
            std::cout.flush();
        }
        return passed;
    };
    run_lot_session(inputs,
                    {options, args.lot.setup(), history.has_value(), lot_progress(progress), {}},
                    steps);
    // Nothing else is printed while the bar is on the terminal.
    progress.clear();
    std::ostream &text = sink.rowsOnStdout() || statsOnStdout ? std::cerr : std::cout;
    const LotSummary summary = lot.summary();
    // The lot's store is made ready while the outputs are written, and
    // committed only once they are.
    if (history) history->begin_store(summary);
    sink.finish(text);
    if (statsFile) {
        statsFile->write_stream([&](std::ostream &out) { write_lot_summary_json(out, summary); });
        statsFile->commit();
    }
    text << lot_summary_text(summary);
    if (history) history->store(text);
    return lot.allOk() == lot.images() && lot.images() > 0 ? kExitOk : kExitFailed;
}

}  // namespace

void add_batch_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<BatchArgs>();
    CLI::App *cmd = app.add_subcommand(
        "batch",
        "Decode many images, each by a just-loaded plug-in: one row per image (file, plug-in, "
        "every "
        "status, key values) and a yield summary per block and status. Unreadable files and "
        "folders, anything but a regular file, wrong sizes, and decodes that crash or time out "
        "become rows with their error. Exit status 0 when every image decoded with every block "
        "OK, 1 otherwise, 2 on usage or I/O errors.");
    cmd->add_option("INPUTS", args->inputs, "Image files, or folders to search for them")
        ->required();
    cmd->add_option("--csv", args->csv, "Write the rows as CSV to OUT (- for standard output)");
    cmd->add_option("--jsonl", args->jsonl,
                    "Write the rows as JSON lines to OUT (- for standard output)");
    add_lot_options(*cmd, args->lot,
                    "Unload and load the plug-in again for every image, instead of writing its "
                    "data back to what it held when just loaded (slower; for a plug-in that "
                    "keeps state outside its data)");
    cmd->add_option("--stats-json", args->statsJson,
                    "Write the lot statistics as JSON to FILE (- for standard output): yield, "
                    "repeated serial numbers, golden white-balance sets, spread and Cpk per "
                    "parameter, outliers by file");
    add_image_place_options(*cmd, args->place);
    add_timeout_option(*cmd, args->lot.timeout);
    add_history_options(*cmd, args->history);
    cmd->callback([args, &exitCode] { exitCode = run_batch(*args); });
}

}  // namespace zubcal::tool
