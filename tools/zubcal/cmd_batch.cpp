// zubcal batch DIR|FILES...: decode many images, each in a fresh load, one
// row per image and a yield summary per block and status.
#include <zub_cal_host/lot_stats.h>
#include <zub_cal_host/text_table.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "batch_decoder.h"
#include "batch_row.h"
#include "commands.h"
#include "plugin_option.h"
#include "progress_bar.h"
#include "whole_file.h"
#include "worker_pool.h"

namespace zubcal::tool {
namespace {

struct BatchArgs {
    std::vector<std::string> inputs;
    std::string csv;
    std::string jsonl;
    std::string plugin;
    std::string statsJson;
    int jobs = 1;
};

// Folders expand to every regular file below them, sorted; anything else is
// taken as a file (a missing one becomes a row with its error).
std::vector<std::string> collect_files(const std::vector<std::string> &inputs) {
    std::vector<std::string> files;
    for (const auto &input : inputs) {
        std::error_code ec;
        if (!std::filesystem::is_directory(input, ec)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 input, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_directory(typeError)) {
                found.push_back(it->path().string());
            }
        }
        if (ec) {
            throw ToolError(input + ": cannot list: " + ec.message());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// Where the rows go: a CSV or JSON-lines file ("-" for standard output), or
// a readable table on standard output.
class RowSink {
  public:
    explicit RowSink(const BatchArgs &args) {
        const std::string &path = !args.csv.empty() ? args.csv : args.jsonl;
        csv_ = !args.csv.empty();
        jsonl_ = !args.jsonl.empty();
        if (path == "-") {
            out_ = &std::cout;
        } else if (!path.empty()) {
            file_.open(path, std::ios::binary | std::ios::trunc);
            if (!file_) {
                throw ToolError(path + ": cannot write");
            }
            out_ = &file_;
            path_ = path;
        }
        if (csv_) {
            *out_ << csv_header() << '\n';
        }
    }

    // Machine rows on standard output push the summary to standard error.
    bool rowsOnStdout() const { return out_ == &std::cout; }

    void add(const Json &row) {
        if (csv_) {
            *out_ << csv_line(row) << '\n';
        } else if (jsonl_) {
            *out_ << row.dump() << '\n';
        } else {
            table_.push_back(row);
        }
    }

    // The readable table; rows of a file are checked for a write error.
    void finish() {
        if (out_ != nullptr) {
            out_->flush();
            if (!*out_) {
                throw ToolError(path_ + ": cannot write");
            }
            return;
        }
        TextTable t({"file", "plugin", "mnf", "wb", "af", "ls", "pdaf", "serialNumber", "error"});
        for (const auto &row : table_) {
            const bool error = !row["error"].is_null();
            std::vector<std::string> line{row["file"].get<std::string>(),
                                          error ? "-" : row["plugin"].get<std::string>()};
            for (size_t i = 0; i < 5; ++i) {
                const std::string word(kStatusWords[i].name);
                line.push_back(row["status"].contains(word) ? row["status"][word].get<std::string>()
                                                            : "-");
            }
            const Json &v = row["values"];
            line.push_back(v.contains("serialNumber") ? v["serialNumber"].get<std::string>() : "");
            line.push_back(error ? row["error"].get<std::string>() : "");
            t.add(line);
        }
        std::cout << t.render("");
    }

  private:
    bool csv_ = false, jsonl_ = false;
    std::ofstream file_;
    std::ostream *out_ = nullptr;
    std::string path_ = "standard output";
    std::vector<Json> table_;
};

int run_batch(const BatchArgs &args) {
    if (!args.csv.empty() && !args.jsonl.empty()) {
        throw ToolError("--csv and --jsonl: choose one");
    }
    DecodeOptions options;
    apply_plugin_option(args.plugin, options);
    if (!args.statsJson.empty()) {
        check_writable(args.statsJson);
    }
    const std::vector<std::string> files = collect_files(args.inputs);
    RowSink sink(args);
    // Fed in input order, so an add number is an index into `files`.
    LotStats lot([&files](uint64_t i) { return files[i]; });
    ProgressBar progress(files.size());

    // Rows come back in the order the workers end; they are written in the
    // order of the inputs.
    std::vector<std::optional<Json>> pending(files.size());
    size_t nextToWrite = 0, finished = 0, failed = 0;
    run_in_workers(
        files.size(), args.jobs,
        [&]() -> WorkFn {
            auto decoder = std::make_shared<BatchDecoder>();
            return [&, decoder](size_t i) { return batch_row(files[i], *decoder, options).dump(); };
        },
        [&](size_t i, WorkerOutcome outcome) {
            Json row;
            if (outcome.crashed) {
                row = batch_error_row(files[i], "decode " + outcome.why);
            } else {
                row = Json::parse(outcome.output, nullptr, false);
                if (row.is_discarded()) {
                    row = batch_error_row(files[i], "worker returned no row");
                }
            }
            failed += row["ok"].get<bool>() ? 0 : 1;
            pending[i] = std::move(row);
            while (nextToWrite < files.size() && pending[nextToWrite]) {
                lot.add(lot_image_from_row(*pending[nextToWrite]));
                sink.add(*pending[nextToWrite]);
                pending[nextToWrite].reset();
                ++nextToWrite;
            }
            progress.update(++finished, std::to_string(failed) + " not OK");
        });
    progress.update(finished, std::to_string(failed) + " not OK");
    sink.finish();
    if (!args.statsJson.empty()) {
        write_file_whole(args.statsJson, [&](std::ostream &out) { lot.write_json(out); });
    }
    (sink.rowsOnStdout() ? std::cerr : std::cout) << lot.summary_text();
    return lot.allOk() == lot.images() && lot.images() > 0 ? kExitOk : kExitFailed;
}

}  // namespace

void add_batch_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<BatchArgs>();
    CLI::App *cmd = app.add_subcommand(
        "batch",
        "Decode many images, each with a fresh load: one row per image (file, plug-in, every "
        "status, key values) and a yield summary per block and status. Unreadable files and "
        "wrong sizes become rows with their error. Exit status 0 when every image decoded with "
        "every block OK, 1 otherwise, 2 on usage or I/O errors.");
    cmd->add_option("INPUTS", args->inputs, "Image files, or folders to search for them")
        ->required();
    cmd->add_option("--csv", args->csv, "Write the rows as CSV to OUT (- for standard output)");
    cmd->add_option("--jsonl", args->jsonl,
                    "Write the rows as JSON lines to OUT (- for standard output)");
    cmd->add_option("-j,--jobs", args->jobs, "Worker processes decoding images at once")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    cmd->add_option("--plugin", args->plugin, kPluginOptionHelp);
    cmd->add_option("--stats-json", args->statsJson,
                    "Write the lot statistics as JSON to FILE: yield, repeated serial numbers, "
                    "golden white-balance sets, spread and Cpk per parameter, outliers by file");
    cmd->callback([args, &exitCode] { exitCode = run_batch(*args); });
}

}  // namespace zubcal::tool
