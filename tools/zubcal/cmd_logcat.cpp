// zubcal logcat [FILE|DIR|-]... [--json] [--fleet] [-o OUTPUT]: what the
// plug-ins' log lines in a device's log say happened, decode by decode, for
// one device or, with --fleet, for a folder of bug reports.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/device_log/decode_render.h>
#include <zub_cal_host/device_log/device_decode.h>
#include <zub_cal_host/device_log/fleet.h>
#include <zub_cal_host/report/fleet_page.h>
#include <zub_cal_host/text/number_text.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "bug_report_zip.h"
#include "commands.h"
#include "output_file.h"
#include "progress_bar.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

// Small enough that a piece is still in the cache when it is searched.
constexpr size_t kReadChunk = size_t{128} << 10;

// The parser fills these on the command line's behalf and run_logcat reads them afterwards. An
// empty `output` means standard output, just as "-" does, and an empty `html` means no page. The
// parser does not tie `html` to `fleet`; run_logcat makes that check.
struct LogcatArgs {
    std::vector<std::string> inputs;
    std::string output;
    std::string html;
    bool json = false;
    bool fleet = false;
};

// Where the rendered decodes go: standard output as each decode completes
// (a live pipe sees it at once), or a file written whole at the end.
class Output {
  public:
    // `file_` stays empty for both "" and "-", and that emptiness is what the other methods test
    // to choose standard output.
    explicit Output(const std::string &file) {
        if (!file.empty() && file != "-") file_.emplace(file);
    }
    void write(const std::string &text) {
        if (file_) {
            file_->write(text);
        } else {
            // The flush makes a decode reach a pipe at once; without it the text could sit in the
            // stream's buffer while read_log waits for more input.
            std::cout << text << std::flush;
        }
    }
    // Called once, after the last write, whichever destination is in use.
    void commit() {
        if (file_) {
            file_->commit();
        } else {
            check_standard_output();
        }
    }
    // Null for standard output. The pointer leads into this object, so it must not be used after
    // the Output is gone.
    const OutputFile *file() const { return file_ ? &*file_ : nullptr; }

  private:
    std::optional<OutputFile> file_;
};

// Set by SIGINT or SIGTERM: stop reading, tell what is open, end.
volatile std::sig_atomic_t stopRequested = 0;

void request_stop(int) { stopRequested = 1; }

// Ctrl-C or a kill ends the reading, not the program: every open decode is
// still told (unfinished, as the capture stops within it). Without
// SA_RESTART, a wait for input returns at once.
void stop_on_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

double clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One report to read: a file, standard input, or one bug report text
// inside an archive (`entry`).
struct LogSource {
    std::string path;
    std::string name;
    std::string entry;
    std::string problem;  // Of the input itself (unlisted, or no archive).
};

// Each input as the reports it holds. An archive of several bug report
// texts is every one of them, each under its entry's name: none is left
// out unsaid.
std::vector<LogSource> log_sources(const std::vector<Input> &inputs) {
    std::vector<LogSource> sources;
    for (const Input &input : inputs) {
        const std::string name = input.path == "-" ? "standard input" : file_name_text(input.path);
        LogSource source{input.path, name, {}, input.problem};
#ifdef ZUBCAL_HAVE_LIBZIP
        if (input.path != "-" && input.problem.empty() && is_zip_file(input.path)) {
            std::string problem;
            const std::vector<std::string> entries = bug_report_entries(input.path, problem);
            if (entries.empty()) source.problem = "cannot read: " + problem;
            for (const std::string &entry : entries) {
                source.entry = entry;
                if (entries.size() > 1) source.name = name + "/" + file_name_text(entry);
                sources.push_back(source);
            }
            if (!entries.empty()) continue;
        }
#endif
        sources.push_back(std::move(source));
    }
    return sources;
}

// Feeds a whole file, one archive entry, or standard input for "-", to
// `reader`. Returns the problem in words, empty when all was read.
std::string read_log(const LogSource &source, DeviceLogReader &reader) {
    const std::string &path = source.path;
    const bool standardInput = path == "-";
#ifdef ZUBCAL_HAVE_LIBZIP
    if (!source.entry.empty()) {
        const std::string problem = read_bug_report_entry(
            path, source.entry, [&](std::string_view piece) { reader.feed(piece); });
        reader.finish();
        return problem;
    }
#else
    if (!standardInput && is_zip_file(path)) {
        return "a zip archive, and this zubcal was built without libzip";
    }
#endif
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    std::string problem;
    while (stopRequested == 0) {
        if (standardInput) {
            // A live capture: each decode that logged no factory report line
            // is told once it has been quiet for as long as a pause between
            // two decodes, however busy the stream is with others.
            const std::optional<double> deadline = reader.quiet_deadline();
            int wait = -1;
            if (deadline) {
                wait =
                    static_cast<int>(std::ceil(std::max(0.0, *deadline - clock_seconds()) * 1000));
            }
            pollfd ready{fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, wait);
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) {
                reader.close_quiet(clock_seconds());
                continue;
            }
        }
        const ssize_t got = ::read(fd, buffer.get(), kReadChunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = errno == EISDIR ? "is a folder" : std::strerror(errno);
            break;
        }
        if (got == 0) break;
        if (standardInput) reader.set_arrival(clock_seconds());
        reader.feed(std::string_view(buffer.get(), static_cast<size_t>(got)));
    }
    if (!standardInput) ::close(fd);
    reader.finish();
    return problem;
}

int run_logcat(const LogcatArgs &args) {
    if (!args.html.empty() && !args.fleet) throw Error("--html", "needs --fleet");
    Output output(args.output);
    std::optional<OutputFile> page;
    if (!args.html.empty()) page.emplace(args.html);
    LotSelection selection;
    selection.maxSize = std::numeric_limits<size_t>::max();
    if (output.file() != nullptr) selection.outputs.push_back(output.file());
    if (page) selection.outputs.push_back(&*page);
    std::vector<Input> inputs;
    std::vector<std::string> walked;
    for (const std::string &input : args.inputs) {
        if (input == "-") {
            inputs.push_back({input, {}});
        } else {
            walked.push_back(input);
        }
    }
    for (Input &input : collect_inputs(walked, selection)) inputs.push_back(std::move(input));
    if (args.inputs.empty()) inputs.push_back({"-", {}});

    stop_on_signals();
    bool failed = false;
    bool trouble = false;
    FleetTally fleet;
    std::optional<ProgressBar> progress;
    const std::vector<LogSource> sources = log_sources(inputs);
    if (args.fleet) progress.emplace(sources.size());
    size_t done = 0;
    for (const LogSource &source : sources) {
        if (stopRequested != 0) break;
        const std::string &name = source.name;
        if (!source.problem.empty() && source.path != "-") {
            if (progress) progress->clear();
            std::cerr << "zubcal: " << name << ": " << source.problem << '\n';
            trouble = true;
            // Listed apart in the summary too, not only here.
            if (args.fleet) {
                fleet.add_unreadable(name, source.problem);
                progress->update(++done, std::to_string(fleet.summary().allOk) + " all OK");
            }
            continue;
        }
        std::vector<DeviceDecode> decodes;
        size_t count = 0;
        DeviceLogReader reader(name, [&](DeviceDecode &&decode) {
            ++count;
            failed = failed || !decode.allOk();
            if (args.fleet) {
                decodes.push_back(std::move(decode));
            } else if (args.json) {
                output.write(decode_document(decode).dump() + '\n');
            } else {
                output.write(decode_story(decode));
            }
        });
        const std::string problem = read_log(source, reader);
        if (!problem.empty()) {
            if (progress) progress->clear();
            std::cerr << "zubcal: " << name << ": cannot read: " << problem << '\n';
            trouble = true;
            if (args.fleet) {
                // Kept apart: a report that cannot be read says nothing of its device.
                fleet.add_unreadable(name, "cannot read: " + problem);
                progress->update(++done, std::to_string(fleet.summary().allOk) + " all OK");
                continue;
            }
        } else if (const std::string what = reader.notALog(); !what.empty() && count == 0) {
            // Not "no calibration lines": there was no log to hold any. In a
            // fleet folder it is only not counted.
            if (args.fleet) {
                fleet.add_not_a_log(name, "not a log: " + what);
                progress->update(++done, std::to_string(fleet.summary().allOk) + " all OK");
                continue;
            }
            std::cerr << "zubcal: " << name << ": not a log: " << what << '\n';
            trouble = true;
            continue;
        }
        if (args.fleet) {
            fleet.add_device(name, reader.deviceSerial(), decodes);
            progress->update(++done, std::to_string(fleet.summary().allOk) + " all OK");
        } else if (!args.json) {
            // Nothing failed, and nothing is proven either: said in words.
            if (count == 0) {
                output.write(name +
                             ": no calibration lines: this log proves nothing about the "
                             "plug-ins (none of their lines is in it)\n");
            }
            if (reader.garbledLines() > 0) {
                output.write(name + ": " +
                             count_text(reader.garbledLines(), "cut or garbled line",
                                        "cut or garbled lines") +
                             " skipped\n");
            }
        }
        // Lines tagged as ours but for the case may hold what a decode
        // did (a failure among them): said, and never all good.
        if (reader.lookAlikeLines() > 0) {
            failed = true;
            const size_t n = reader.lookAlikeLines();
            const std::string what = count_text(n, "line", "lines") + " tagged " +
                                     reader.lookAlikeTag() + ", not " + std::string(kCalLogTag) +
                                     ", " + (n == 1 ? "was" : "were") + " not read";
            if (args.json && !args.fleet) {
                output.write(Json{{"source", name},
                                  {"not_read",
                                   {{"lines", n}, {"tag", reader.lookAlikeTag()}, {"why", what}}}}
                                 .dump() +
                             '\n');
            } else if (!args.fleet) {
                output.write(name + ": " + what + "\n");
            } else {
                fleet.add_not_read(name, what);
            }
        }
    }
    if (progress) progress->clear();
    if (args.fleet) {
        const FleetSummary &summary = fleet.summary();
        output.write(args.json ? fleet_json(summary).dump(2) + '\n' : fleet_text(summary));
        if (page) {
            std::string where;
            for (const std::string &input : args.inputs) {
                where += (where.empty() ? "" : " ") + file_name_text(input);
            }
            page->write(report::fleet_page_html(summary, where));
            page->commit();
        }
    }
    output.commit();
    if (trouble) return kExitUsage;
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

void add_logcat_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<LogcatArgs>();
    CLI::App *cmd = app.add_subcommand(
        "logcat",
        "Explain what the plug-ins logged on a device, without its image: for each decode the "
        "plug-in, every status word with where its verdict comes from (the factory report, the "
        "decoder's own line, or not in the log), each CRC with its values, the values logged, "
        "dump files, and why each block failed. Reads adb logcat captures (threadtime, brief, "
        "time, long, with -v year/uid/usec/epoch/color; UTF-8 or UTF-16) and bug report text; "
        "- reads standard input as a live stream, each decode told once it has been quiet ten "
        "seconds, and every open one on Ctrl-C. Exit 1 when a block failed or a decode is not "
        "proven OK (unfinished, not all run as its factory report says, or the log cannot "
        "tell), or lines tagged as ours but for the case "
        "(zub_cal) "
        "were not read; 2 when an input cannot be read or is "
        "no log.");
    cmd->add_option("LOG", args->inputs, "Log files or folders of them; - for standard input");
    add_json_option(*cmd, args->json, "One JSON document per decode, one per line");
    cmd->add_flag("--fleet", args->fleet,
                  "One device per log: count devices by outcome and group failures by evidence");
    cmd->add_option("-o,--output", args->output, "File to write (- or none: standard output)");
    cmd->add_option("--html", args->html,
                    "With --fleet: also write the fleet summary as a self-contained HTML page");
    cmd->callback([args, &exitCode] { exitCode = run_logcat(*args); });
}

}  // namespace zubcal::tool
