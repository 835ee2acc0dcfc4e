#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zub_cal_host/core/fd_io.h>
#include <zub_cal_host/core/wire.h>
#include <zub_cal_host/load/fresh_plugin.h>
#include <zub_cal_host/load/guarded_image.h>
#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/child_process.h>
#include <zub_cal_host/run/decode_process.h>
#include <zub_cal_host/run/owned_folder.h>
#include <zub_cal_host/run/run_registry.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>

namespace zubcal {
namespace {

// How a child ends other than by a signal: it could not set itself up, or
// its caller (or the thread that started it) is gone, and it removed its
// folder on the way out.
constexpr int kSetupFailed = 3;
constexpr int kCallerGone = 4;

// A poll callback is called at least this often while an answer is awaited.
constexpr int kPollEveryMs = 100;

// Images up to this size use the child's buffer; larger ones (a named
// plug-in may take any size) get a guarded buffer of their own.
constexpr size_t kImageRoom = 64 * 1024;

// The request: the caller's working folder (relative plug-in and dump
// paths are the caller's), the options the child needs, the image.
std::string request_message(std::span<const uint8_t> image, const DecodeOptions &options) {
    std::string out;
    WireWriter w(out);
    std::error_code error;
    w.put(std::filesystem::current_path(error).native());
    w.put(options.pluginFile.has_value());
    if (options.pluginFile) w.put(options.pluginFile->native());
    w.put(options.kind);
    w.put(options.debug);
    w.put(options.words);
    w.put(options.keepDumps.has_value());
    if (options.keepDumps) w.put(options.keepDumps->native());
    w.put(std::string_view(reinterpret_cast<const char *>(image.data()), image.size()));
    return out;
}

bool read_request(std::string_view message, std::string &workingFolder, DecodeOptions &options,
                  std::string_view &image) {
    WireReader r(message);
    r.get(workingFolder);
    const auto get_path = [&r](std::optional<std::filesystem::path> &path) {
        bool present = false;
        r.get(present);
        if (present) {
            std::string text;
            r.get(text);
            path = text;
        }
    };
    get_path(options.pluginFile);
    r.get(options.kind);
    r.get(options.debug);
    r.get(options.words);
    get_path(options.keepDumps);
    r.get(image);
    return r.ok() && r.atEnd();
}

// A result's fields in their order on the wire, each handed to `io` (the
// writer's put or the reader's get), so that the two sides name them once.
template <class Io, class Result>
void result_fields(Io &&io, Result &result) {
    io(result.pluginName);
    io(result.imageSize);
    io(result.mnf);
    io(result.wb);
    io(result.af);
    io(result.lsc);
    io(result.pdaf);
    io(result.status);
}

template <class Io, class Line>
void log_line_fields(Io &&io, Line &line) {
    io(line.priority);
    io(line.tag);
    io(line.function);
    io(line.sourceLine);
    io(line.message);
    io(line.text);
}

template <class Io, class Dump>
void dump_fields(Io &&io, Dump &dump) {
    io(dump.name);
    io(dump.size);
}

void put_result(WireWriter &w, const DecodeResult &result) {
    const auto put = [&w](const auto &field) { w.put(field); };
    result_fields(put, result);
    w.put(result.pluginFile.native());
    w.put(static_cast<uint32_t>(result.log.size()));
    for (const LogLine &line : result.log) log_line_fields(put, line);
    w.put(static_cast<uint32_t>(result.dumps.size()));
    for (const DumpFile &dump : result.dumps) dump_fields(put, dump);
}

void get_result(WireReader &r, DecodeResult &result) {
    const auto get = [&r](auto &field) { r.get(field); };
    result_fields(get, result);
    std::string pluginFile;
    r.get(pluginFile);
    result.pluginFile = pluginFile;
    uint32_t lines = 0;
    r.get(lines);
    for (uint32_t i = 0; i < lines && r.ok(); ++i) log_line_fields(get, result.log.emplace_back());
    uint32_t dumps = 0;
    r.get(dumps);
    for (uint32_t i = 0; i < dumps && r.ok(); ++i) dump_fields(get, result.dumps.emplace_back());
}

// The child's answer: a flag, then the result or the error.
std::string result_message(const DecodeResult &result) {
    std::string out;
    WireWriter w(out);
    w.put(true);
    put_result(w, result);
    return out;
}

// An answer that is an error: its subject, its reason, and whether it is a
// plug-in that could not be loaded (told apart from a refused image).
std::string error_message(const Error &error) {
    std::string out;
    WireWriter w(out);
    w.put(false);
    w.put(error.subject());
    w.put(error.reason());
    w.put(dynamic_cast<const PluginLoadFailed *>(&error) != nullptr);
    return out;
}

DecodeResult read_answer(std::string_view message, const std::string &name) {
    WireReader r(message);
    bool decoded = false;
    r.get(decoded);
    if (!decoded) {
        std::string subject, reason;
        bool loadFailed = false;
        r.get(subject);
        r.get(reason);
        r.get(loadFailed);
        if (r.ok() && loadFailed) throw PluginLoadFailed(subject, reason);
        if (r.ok()) throw Error(subject, reason);
    }
    DecodeResult result;
    get_result(r, result);
    if (!r.ok() || !r.atEnd()) {
        throw Error(name, "the decode ended without an answer");
    }
    return result;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The decoding side of the child: a device root with its dump folder, the
// plug-ins it has loaded, standard error on a memory file that holds what
// the plug-in logs during one decode.
class ChildDecoder {
  public:
    explicit ChildDecoder(const std::filesystem::path &folder) : buffer_(kImageRoom) {
        // A plug-in's private copy, when memory files are missing, goes
        // there too.
        ::setenv("TMPDIR", folder.c_str(), 1);
        const std::filesystem::path root = folder / "root";
        dumpDir_ = root / "data/vendor/camera";
        std::filesystem::create_directories(dumpDir_);
        debugProperties_ = folder / "debug.prop";
        std::ofstream(debugProperties_) << "persist.vendor.camera.cal.debug=1\n";
        ::setenv("ZUB_CAL_SYSROOT", root.c_str(), 1);
        // No property store for a decode without debug: the property is
        // unset, as on a device that never set it, and the plug-in takes its
        // default ("0"). The caller's environment never reaches the plug-in.
        ::unsetenv("ZUB_CAL_PROPERTIES");
        record_log();
        // Nothing else the child writes (a libc complaint before a crash)
        // reaches the caller's terminal.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }

    std::string answer(std::string_view request) {
        try {
            std::string workingFolder;
            DecodeOptions options;
            std::string_view image;
            if (!read_request(request, workingFolder, options, image)) {
                throw Error("the decode process could not read its request");
            }
            if (workingFolder != workingFolder_ && ::chdir(workingFolder.c_str()) == 0) {
                workingFolder_ = workingFolder;
            }
            return result_message(
                decode({reinterpret_cast<const uint8_t *>(image.data()), image.size()}, options));
        } catch (const Error &e) {
            return error_message(e);
        } catch (const std::exception &e) {
            return error_message(Error(e.what()));
        }
    }

  private:
    // As decode_image, on the instance this child keeps for the file.
    DecodeResult decode(std::span<const uint8_t> image, const DecodeOptions &options) {
        DecodeResult result;
        result.imageSize = static_cast<uint32_t>(image.size());
        std::tie(result.pluginFile, result.pluginName) =
            choose_plugin(result.imageSize, options, image);
        const Plugin &plugin = fresh_instance(result.pluginFile);
        if (options.debug) {
            ::setenv("ZUB_CAL_PROPERTIES", debugProperties_.c_str(), 1);
        } else {
            ::unsetenv("ZUB_CAL_PROPERTIES");
        }
        recorded_log();  // nothing of an earlier image's
        // The image sits against an inaccessible page, so a read past its
        // end stops the decode instead of reading other memory.
        if (const uint8_t *placed = buffer_.place(image)) {
            call_slots(plugin, placed, result.imageSize, result);
        } else {
            const GuardedImage guarded(image);
            call_slots(plugin, guarded.data(), guarded.size(), result);
        }
        result.log = recorded_log();
        result.dumps = list_dump_files(dumpDir_);
        // The next image finds the dump folder empty, as a fresh root. The
        // names are copied: the result may be moved out before this runs.
        struct Emptied {
            const std::filesystem::path &dir;
            const std::vector<DumpFile> dumps;
            ~Emptied() {
                for (const DumpFile &dump : dumps) {
                    // A file as a rule; a folder the plug-in made, seldom.
                    if (::unlink((dir / dump.name).c_str()) != 0) {
                        std::error_code ignored;
                        std::filesystem::remove_all(dir / dump.name, ignored);
                    }
                }
            }
        } emptied{dumpDir_, result.dumps};
        if (options.keepDumps) {
            keep_dump_files(dumpDir_, result.dumps, *options.keepDumps);
        }
        return result;
    }

    // The file's instance as just loaded; loaded again when the file has
    // changed since (a plug-in rebuilt between two decodes).
    const Plugin &fresh_instance(const std::filesystem::path &file) {
        struct stat now {};
        const bool found = ::stat(file.c_str(), &now) == 0;
        auto loaded = plugins_.find(file);
        if (loaded != plugins_.end() && !(found && same_file(loaded->second.seen, now))) {
            plugins_.erase(loaded);
            loaded = plugins_.end();
        }
        try {
            if (loaded == plugins_.end()) {
                loaded = plugins_.try_emplace(file, file, now).first;
            }
            return loaded->second.plugin.renew();
        } catch (const std::exception &e) {
            // A failed load or reload leaves nothing loaded: the next image
            // starts over.
            plugins_.erase(file);
            throw PluginLoadFailed(e.what());
        }
    }

    struct Loaded {
        Loaded(const std::filesystem::path &file, const struct stat &s)
            : plugin(file, PluginRenewal::RestoreState), seen(s) {}
        FreshPlugin plugin;
        struct stat seen;
    };
    std::map<std::filesystem::path, Loaded> plugins_;
    std::filesystem::path dumpDir_, debugProperties_;
    std::string workingFolder_;
    GuardedImageBuffer buffer_;
};

// The child's folder, for its signal handler: fixed storage, as a handler
// may not allocate.
char childFolder[PATH_MAX];

void caller_gone(int) {
    remove_folder_tree(childFolder);
    ::_exit(kCallerGone);
}

// The child's side of the connection; its exit status.
int child_main(int connection, const std::filesystem::path &folder) {
    int status = 0;
    {
        std::optional<ChildDecoder> decoder;
        try {
            decoder.emplace(folder);
        } catch (...) {
            remove_folder_tree(childFolder);
            return kSetupFailed;
        }
        std::string request;
        for (;;) {
            if (!read_message(connection, request)) break;
            if (!write_message(connection, decoder->answer(request))) {
                status = 1;
                break;
            }
        }
    }
    // The caller closed its end: it wants no more decodes.
    remove_folder_tree(childFolder);
    return status;
}

}  // namespace

std::string decode_result_bytes(const DecodeResult &result) {
    std::string out;
    WireWriter w(out);
    put_result(w, result);
    return out;
}

bool read_decode_result(std::string_view bytes, DecodeResult &result) {
    WireReader r(bytes);
    result = {};
    get_result(r, result);
    return r.ok() && r.atEnd();
}

DecodeProcess::~DecodeProcess() { stop(); }

void DecodeProcess::start() {
    const std::filesystem::path parent = device_root_parent();
    // What decode processes killed before they could clean up left behind.
    remove_abandoned_folders(parent);
    std::string folder = owned_folder_template(parent, "decode");
    // Held from the folder's making until the child that removes it runs:
    // the folder is registered as soon as it exists, so that an interruption
    // of the tool removes it, and a signal that ends the caller in between
    // (a pool's terminate()) waits until a child is there to remove it.
    // The child never runs the caller's handlers.
    SignalsHeld held;
    if (::mkdtemp(folder.data()) == nullptr) {
        throw Error(std::string("cannot create a temporary folder: ") + std::strerror(errno));
    }
    folderSlot_ = register_run_folder(folder.c_str());
    folder_ = folder;
    const pid_t caller = ::getpid();
    const auto prepare = [this] {
        // A Ctrl-C at the terminal is the caller's to handle: it stops this
        // child when it must.
        ::signal(SIGINT, SIG_IGN);
        // Should the caller die however it dies (or the thread that started
        // this child end), the child removes its folder and ends.
        std::snprintf(childFolder, sizeof childFolder, "%s", folder_.c_str());
        struct sigaction gone {};
        gone.sa_handler = caller_gone;
        ::sigaction(SIGTERM, &gone, nullptr);
    };
    try {
        child_ = start_child("a decode process", held, prepare,
                             [this](int connection) { return child_main(connection, folder_); });
    } catch (const std::runtime_error &e) {
        end_child(false);
        throw Error(e.what());
    }
    owner_ = caller;
}

int DecodeProcess::end_child(bool kill) {
    // A signal that ends the process (a pool's terminate() at its exit)
    // waits until the child is reaped and its folder gone.
    const SignalsHeld held;
    const int status = zubcal::end_child(child_, kill);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
    forget_run_folder(folderSlot_);
    folderSlot_ = -1;
    return status;
}

bool DecodeProcess::still_running() {
    int status = 0;
    const pid_t ended = ::waitpid(child_.pid, &status, WNOHANG);
    if (ended == 0) return true;
    // It ended while idle (its starting thread ended, or something killed
    // it): not this decode's doing.
    forget_worker(child_.pid);
    child_.pid = -1;
    end_child(false);
    return false;
}

void DecodeProcess::stop() {
    if (owner_ >= 0 && owner_ != ::getpid()) {
        forget();
        return;
    }
    end_child(true);
}

void DecodeProcess::forget() {
    if (child_.fd >= 0) ::close(child_.fd);
    child_.fd = -1;
    if (child_.pid > 0) forget_worker(child_.pid);
    child_.pid = -1;
    forget_run_folder(folderSlot_);
    folderSlot_ = -1;
    folder_.clear();
    owner_ = -1;
}

std::string DecodeProcess::ask(const std::string &request, double timeoutSeconds,
                               const std::string &name, const WorkerPoll &poll) {
    using Clock = std::chrono::steady_clock;
    AnswerDue due;
    if (timeoutSeconds > 0) {
        due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(timeoutSeconds));
    }
    std::optional<std::chrono::milliseconds> longest;
    if (poll) longest = std::chrono::milliseconds(kPollEveryMs);
    // A child that is gone refuses the request; its end is read below.
    write_message(child_.fd, request);
    std::string answer;
    for (;;) {
        ChildWait seen = ChildWait::Waiting;
        if (!wait_for_children({&child_.fd, 1}, {&due, 1}, longest, {&seen, 1})) {
            throw Error(name, std::string("cannot wait for the decode: ") + std::strerror(errno));
        }
        if (seen == ChildWait::Late) {
            end_child(true);
            throw plugin_timed_out(name, timeoutSeconds);
        }
        if (seen == ChildWait::Waiting) {
            // Between waits, not before the first: most answers come
            // within it.
            if (poll) poll();
            continue;
        }
        const ChildRead read = read_from_child(child_.fd, answer);
        if (read == ChildRead::Interrupted) continue;
        if (read == ChildRead::Bytes) {
            WireReader in(answer);
            std::string_view whole;
            in.get(whole);
            if (in.ok()) return std::string(whole);
            continue;
        }
        // The child has closed its end: it died on this image.
        const int status = end_child(false);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kCallerGone) throw GoneAway{};
        if (WIFEXITED(status) && WEXITSTATUS(status) == kSetupFailed) {
            throw Error(name, "the decode process could not set itself up");
        }
        throw plugin_crashed(name, ended_why(status));
    }
}

DecodeResult DecodeProcess::decode(std::span<const uint8_t> image, const DecodeOptions &options,
                                   double timeoutSeconds, const std::string &name,
                                   const WorkerPoll &poll) {
    if (owner_ >= 0 && owner_ != ::getpid()) forget();
    const std::string request = request_message(image, options);
    std::string answer;
    for (int attempt = 0;; ++attempt) {
        if (child_.pid > 0) still_running();
        if (child_.pid < 0) start();
        try {
            answer = ask(request, timeoutSeconds, name, poll);
            break;
        } catch (const GoneAway &) {
            // Its starting thread ended while it decoded: a fresh child
            // decodes the image again, once.
            if (attempt > 0) throw Error(name, "the decode process was ended from outside");
        } catch (...) {
            end_child(true);
            throw;
        }
    }
    try {
        return read_answer(answer, name);
    } catch (const PluginLoadFailed &e) {
        throw PluginLoadFailed(name, e.what());
    } catch (const Error &e) {
        // Whatever stopped the decode (a size, a plug-in that does not load,
        // a dump folder) stopped it for this image.
        throw Error(name, e.what());
    }
}

}  // namespace zubcal
