// zubcal batch DIR|FILES...: decode many images, each by a just-loaded
// plug-in, one row per image, a yield summary and the lot statistics.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/lot_stats.h>
#include <zub_cal_host/text_escape.h>
#include <zub_cal_host/text_table.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "batch_decoder.h"
#include "batch_row.h"
#include "commands.h"
#include "output_file.h"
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
    std::string statsJson;
    int jobs = 1;
    bool reload = false;
    double timeout = kDefaultTimeoutSeconds;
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

// One input of the run: a file for the workers, or what is wrong with it.
struct Input {
    std::string path;     // as the file system has it: bytes
    std::string problem;  // empty: decode it
};

using FolderId = std::pair<dev_t, ino_t>;

// Every entry below `dir`, each looked at with stat (following symbolic
// links) and never opened: folders are walked in turn, unless already
// walked, which guards against a link that loops back; anything else is an
// input, with its problem when it cannot be an image (a FIFO, a device, a
// socket, a dangling link, a size no plug-in takes). A folder that cannot be
// listed is an input with its problem, so it counts in the summary.
void walk_folder(const std::filesystem::path &dir, size_t maxSize, std::set<FolderId> &walked,
                 std::vector<Input> &found) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        found.push_back({dir.native(), "cannot open folder: " + ec.message()});
        return;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path entry = it->path();
        struct stat st {};
        if (::stat(entry.c_str(), &st) != 0) {
            found.push_back({entry.native(), image_file_problem(entry, maxSize)});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (walked.insert({st.st_dev, st.st_ino}).second) {
                walk_folder(entry, maxSize, walked, found);
            }
            continue;
        }
        found.push_back({entry.native(), image_file_problem(st, maxSize)});
    }
    if (ec) {
        found.push_back({dir.native(), "cannot list folder: " + ec.message()});
    }
}

// Folders expand to every file below them, sorted; anything else is taken
// as a file (a missing one becomes a row with its error). A folder named on
// the command line that cannot be listed stops the run (ToolError).
std::vector<Input> collect_inputs(const std::vector<std::string> &inputs, size_t maxSize) {
    std::vector<Input> all;
    std::set<FolderId> walked;
    for (const auto &input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            all.push_back({input, image_file_problem(input, maxSize)});
            continue;
        }
        std::error_code ec;
        std::filesystem::directory_iterator probe(input, ec);
        if (ec) {
            throw ToolError(file_name_text(input) + ": cannot open folder: " + ec.message());
        }
        if (!walked.insert({st.st_dev, st.st_ino}).second) {
            continue;
        }
        std::vector<Input> found;
        walk_folder(input, maxSize, walked, found);
        std::sort(found.begin(), found.end(),
                  [](const Input &a, const Input &b) { return a.path < b.path; });
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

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

    // Machine rows on standard output push the summary to standard error.
    bool rowsOnStdout() const { return toStdout_; }

    // The form the workers write each row in.
    RowFormat format() const { return csv_ ? RowFormat::Csv : RowFormat::JsonLine; }

    // One row's text in format(); the readable table reads it back at the end.
    void add(std::string_view text) {
        if (csv_ || jsonl_) {
            write(text);
            write("\n");
        } else {
            table_.push_back(Json::parse(text));
        }
    }

    // The readable table, or the file given its name.
    void finish() {
        if (file_) {
            file_->commit();
            return;
        }
        if (csv_ || jsonl_) {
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
    void write(std::string_view text) {
        if (file_) {
            file_->write(text);
        } else {
            std::cout << text;
        }
    }

    bool csv_ = false, jsonl_ = false, toStdout_ = false;
    std::optional<OutputFile> file_;
    std::vector<Json> table_;
};

int run_batch(const BatchArgs &args) {
    if (!args.csv.empty() && !args.jsonl.empty()) {
        throw ToolError("--csv and --jsonl: choose one");
    }
    DecodeOptions options;
    apply_plugin_option(args.plugin, options);
    // Opened first, so an unwritable file stops the run before it starts.
    std::optional<OutputFile> statsFile;
    if (!args.statsJson.empty()) {
        statsFile.emplace(args.statsJson);
    }
    const std::vector<Input> inputs = collect_inputs(args.inputs, image_size_limit(options));
    // The workers get the inputs that may be images; files[k] is
    // inputs[inputOf[k]].
    std::vector<std::string> files;
    std::vector<size_t> inputOf;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].problem.empty()) {
            files.push_back(inputs[i].path);
            inputOf.push_back(i);
        }
    }
    RowSink sink(args);
    // Fed in input order, so an add number is an index into `inputs`.
    LotStats lot([&inputs](uint64_t i) { return file_name_text(inputs[i].path); });
    ProgressBar progress(inputs.size());

    // Rows come back in the order the workers end; they are written, and
    // added to the lot statistics, in the order of the inputs. The workers
    // format them and send the image as the statistics see it ahead of the
    // text, so that here a row is only counted and written, and two workers
    // keep two cores busy.
    const RowFormat format = sink.format();
    struct Pending {
        LotImage image;
        std::string text;
    };
    std::vector<std::optional<Pending>> pending(inputs.size());
    size_t nextToWrite = 0, finished = 0, failed = 0;
    // Rows streamed to the terminal the bar is on take the bar off first.
    const bool rowsOnTerminal = sink.rowsOnStdout() && ::isatty(STDOUT_FILENO) == 1;
    const auto write_row = [&](const LotImage &image, std::string_view text) {
        if (rowsOnTerminal) {
            progress.clear();
        }
        lot.add(image);
        sink.add(text);
        ++nextToWrite;
    };
    const auto take_row = [&](size_t input, LotImage image, std::string_view text) {
        failed += image.ok ? 0 : 1;
        if (input == nextToWrite) {
            write_row(image, text);
        } else {
            pending[input].emplace(Pending{std::move(image), std::string(text)});
        }
        while (nextToWrite < inputs.size() && pending[nextToWrite]) {
            Pending row = std::move(*pending[nextToWrite]);
            pending[nextToWrite].reset();
            write_row(row.image, row.text);
        }
        if (rowsOnTerminal) {
            std::cout.flush();
        }
        progress.update(++finished, std::to_string(failed) + " not OK");
    };
    const auto take_error_row = [&](size_t input, const std::string &file,
                                    const std::string &error) {
        const BatchRow row = batch_error_row(file, error);
        take_row(input, row_lot_image(row), row_text(row, format));
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].problem.empty()) {
            take_error_row(i, inputs[i].path, inputs[i].problem);
        }
    }
    const PluginRenewal renewal = args.reload ? PluginRenewal::Reload : PluginRenewal::RestoreState;
    std::optional<RunFolder> runFolder;
    try {
        runFolder.emplace();
    } catch (const DecodeError &e) {
        throw ToolError(e.what());
    }
    run_in_workers(
        files.size(), args.jobs,
        [&]() -> WorkFn {
            auto decoder = std::make_shared<BatchDecoder>(renewal, runFolder->path());
            return [&, decoder](size_t i) {
                return row_message(batch_row(files[i], *decoder, options), format);
            };
        },
        [&](size_t i, WorkerOutcome outcome) {
            LotImage image;
            std::string_view text;
            if (outcome.timedOut) {
                take_error_row(inputOf[i], files[i], "decode " + outcome.why);
            } else if (outcome.crashed) {
                take_error_row(inputOf[i], files[i], "decode crashed: " + outcome.why);
            } else if (!read_row_message(outcome.output, image, text)) {
                take_error_row(inputOf[i], files[i], "worker returned no row");
            } else {
                take_row(inputOf[i], std::move(image), text);
            }
        },
        args.timeout);
    progress.update(finished, std::to_string(failed) + " not OK");
    // Nothing else is printed while the bar is on the terminal.
    progress.clear();
    sink.finish();
    if (statsFile) {
        statsFile->write_stream([&](std::ostream &out) { lot.write_json(out); });
        statsFile->commit();
    }
    (sink.rowsOnStdout() ? std::cerr : std::cout) << lot.summary_text();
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
    cmd->add_option("--stats-json", args->statsJson,
                    "Write the lot statistics as JSON to FILE: yield, repeated serial numbers, "
                    "golden white-balance sets, spread and Cpk per parameter, outliers by file");
    add_timeout_option(*cmd, args->timeout);
    cmd->callback([args, &exitCode] { exitCode = run_batch(*args); });
}

}  // namespace zubcal::tool
