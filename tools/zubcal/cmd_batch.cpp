// zubcal batch DIR|FILES...: decode many images, each by a just-loaded
// plug-in, one row per image and a yield summary per block and status.
#include <sched.h>
#include <zub_cal_host/text_table.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "batch_decoder.h"
#include "batch_row.h"
#include "commands.h"
#include "plugin_option.h"
#include "progress_bar.h"
#include "worker_pool.h"

namespace zubcal::tool {
namespace {

struct BatchArgs {
    std::vector<std::string> inputs;
    std::string csv;
    std::string jsonl;
    std::string plugin;
    int jobs = 1;
    bool reload = false;
};

// One worker per core the process may run on.
int default_jobs() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    int n = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    if (n < 1) {
        n = static_cast<int>(std::thread::hardware_concurrency());
    }
    return std::clamp(n, 1, 256);
}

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

    // The form the workers write each row in.
    RowFormat format() const { return csv_ ? RowFormat::Csv : RowFormat::JsonLine; }

    // One row's text in format(); the readable table reads it back at the end.
    void add(std::string_view text) {
        if (out_ != nullptr) {
            out_->write(text.data(), static_cast<std::streamsize>(text.size()));
            out_->put('\n');
        } else {
            table_.push_back(Json::parse(text));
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
    bool csv_ = false;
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
    const std::vector<std::string> files = collect_files(args.inputs);
    RowSink sink(args);
    YieldSummary summary;
    ProgressBar progress(files.size());

    // Rows come back in the order the workers end; they are written in the
    // order of the inputs. The workers format them and send their counts
    // ahead of the text, so that here each row is only counted and written,
    // and two workers keep two cores busy.
    const RowFormat format = sink.format();
    const PluginRenewal renewal = args.reload ? PluginRenewal::Reload : PluginRenewal::RestoreState;
    std::vector<std::optional<std::string>> pending(files.size());
    size_t nextToWrite = 0, finished = 0, failed = 0;
    run_in_workers(
        files.size(), args.jobs,
        [&]() -> WorkFn {
            auto decoder = std::make_shared<BatchDecoder>(renewal);
            return [&, decoder](size_t i) {
                return row_message(batch_row(files[i], *decoder, options), format);
            };
        },
        [&](size_t i, WorkerOutcome outcome) {
            RowCounts counts;
            std::string_view text;
            std::string own;
            if (outcome.crashed || !read_row_message(outcome.output, counts, text)) {
                const Json row = batch_error_row(
                    files[i], outcome.crashed ? "decode " + outcome.why : "worker returned no row");
                counts = row_counts(row);
                own = row_text(row, format);
                text = own;
            }
            summary.add(counts);
            failed += counts.ok ? 0 : 1;
            if (i == nextToWrite) {
                sink.add(text);
                ++nextToWrite;
            } else {
                pending[i].emplace(text);
            }
            while (nextToWrite < files.size() && pending[nextToWrite]) {
                sink.add(*pending[nextToWrite]);
                pending[nextToWrite].reset();
                ++nextToWrite;
            }
            progress.update(++finished, std::to_string(failed) + " not OK");
        });
    progress.update(finished, std::to_string(failed) + " not OK");
    sink.finish();
    (sink.rowsOnStdout() ? std::cerr : std::cout) << summary.text();
    return summary.allOk() == summary.images() && summary.images() > 0 ? kExitOk : kExitFailed;
}

}  // namespace

void add_batch_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<BatchArgs>();
    CLI::App *cmd = app.add_subcommand(
        "batch",
        "Decode many images, each by a just-loaded plug-in: one row per image (file, plug-in, "
        "every status, key values) and a yield summary per block and status. Unreadable files "
        "and wrong sizes become rows with their error. Exit status 0 when every image decoded "
        "with every block OK, 1 otherwise, 2 on usage or I/O errors.");
    cmd->add_option("INPUTS", args->inputs, "Image files, or folders to search for them")
        ->required();
    cmd->add_option("--csv", args->csv, "Write the rows as CSV to OUT (- for standard output)");
    cmd->add_option("--jsonl", args->jsonl,
                    "Write the rows as JSON lines to OUT (- for standard output)");
    args->jobs = default_jobs();
    cmd->add_option("-j,--jobs", args->jobs,
                    "Worker processes decoding images at once (default: one per core)")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    cmd->add_flag("--reload", args->reload,
                  "Unload and load the plug-in again for every image, instead of writing its "
                  "data back to what it held when just loaded (slower; for a plug-in that keeps "
                  "state outside its data)");
    cmd->add_option("--plugin", args->plugin, kPluginOptionHelp);
    cmd->callback([args, &exitCode] { exitCode = run_batch(*args); });
}

}  // namespace zubcal::tool
