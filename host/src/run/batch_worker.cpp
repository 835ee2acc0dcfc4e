#include <android/log.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/load/guarded_image.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/owned_folder.h>
#include <zub_cal_host/run/run_registry.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace zubcal {
namespace {

// Images up to this size use the worker's buffer; larger ones (a named
// plug-in may take any size) get a guarded buffer of their own.
constexpr size_t kBufferCapacity = 64 * 1024;

[[noreturn]] void fail(const std::string &what) { throw Error(what + ": " + std::strerror(errno)); }

// The worker's device root and the run's folder it lies in, for its signal
// handler: fixed storage, as a handler may not allocate.
char workerRoot[PATH_MAX];
char workerRunFolder[PATH_MAX];

// The parent is gone (its death signal) or someone ended the worker: the
// worker removes its own device root, and the last worker out the run's
// folder (rmdir fails while another root is in it), since a parent killed
// with -9 removes nothing. Then it ends by the signal, as it would have.
void worker_ended(int sig) {
    remove_folder_tree(workerRoot);
    if (workerRunFolder[0] != '\0') ::rmdir(workerRunFolder);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

std::filesystem::path device_root_parent() {
    const auto usable = [](const char *dir) {
        std::error_code ec;
        return dir != nullptr && dir[0] == '/' && std::filesystem::is_directory(dir, ec) &&
               ::access(dir, W_OK) == 0;
    };
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); usable(runtime)) {
        return runtime;
    }
    if (usable("/dev/shm")) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

RunFolder::RunFolder() {
    const std::filesystem::path parent = device_root_parent();
    // What runs killed before they could clean up left behind.
    remove_abandoned_folders(parent);
    std::string tmpl = owned_folder_template(parent, "batch");
    // Registered as soon as it exists, so that an interruption removes it.
    const SignalsHeld held;
    if (::mkdtemp(tmpl.data()) == nullptr) {
        fail("cannot create a folder for the device roots");
    }
    registrySlot_ = register_run_folder(tmpl.c_str());
    path_ = tmpl;
}

RunFolder::~RunFolder() {
    // A signal that ends the process waits until the folder is gone.
    const SignalsHeld held;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    forget_run_folder(registrySlot_);
}

BatchWorker::BatchWorker(PluginRenewal renewal, const std::filesystem::path &rootParent)
    : renewal_(renewal), buffer_(kBufferCapacity) {
    const std::filesystem::path parent = rootParent.empty() ? device_root_parent() : rootParent;
    std::string tmpl = (parent / "zubcal_device_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        fail("cannot create a private device root");
    }
    root_ = tmpl;
    std::snprintf(workerRoot, sizeof workerRoot, "%s", root_.c_str());
    std::snprintf(workerRunFolder, sizeof workerRunFolder, "%s",
                  rootParent.empty() ? "" : rootParent.c_str());
    struct sigaction ended {};
    ended.sa_handler = worker_ended;
    ::sigaction(SIGTERM, &ended, nullptr);
    // The root holds no dump folder. Rows carry no dump files, so the
    // plug-ins' dump opens fail at once on the missing folder (a failed open
    // is logged and the decode goes on, as on a device without one) instead
    // of truncating and rewriting the serial-number file on every image,
    // which took about a tenth of a batch's CPU time.
    ::setenv("ZUB_CAL_SYSROOT", root_.c_str(), 1);
    // No property store: the debug property is unset, as on a device that
    // never set it, so the plug-in takes its default ("0", debug off)
    // without reading a property file on every decode.
    ::unsetenv("ZUB_CAL_PROPERTIES");

    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    // zubcal links liblog, so a plug-in load maps and relocates the plug-in
    // alone. With every priority below liblog's minimum, the plug-ins' lines
    // are not even formatted: each costs a few microseconds, and the OTP
    // decode writes over two hundred.
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
}

BatchWorker::~BatchWorker() {
    plugins_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::span<const uint8_t> BatchWorker::read(const std::string &file, size_t maxSize) {
    if (fileBytes_.size() < kBufferCapacity) {
        fileBytes_.resize(kBufferCapacity);
    }
    return {fileBytes_.data(), read_image_file_into(file, file, maxSize, fileBytes_)};
}

DecodeResult BatchWorker::decode(std::span<const uint8_t> image, const DecodeOptions &options) {
    DecodeResult result;
    result.imageSize = static_cast<uint32_t>(image.size());
    const bool bySize = !options.pluginFile && !options.kind;
    const auto cached = bySize ? chosenBySize_.find(result.imageSize) : chosenBySize_.end();
    FreshPlugin *fresh = nullptr;
    if (cached != chosenBySize_.end()) {
        result.pluginFile = cached->second.file;
        result.pluginName = cached->second.name;
        fresh = cached->second.plugin;
    } else {
        std::tie(result.pluginFile, result.pluginName) =
            choose_plugin(result.imageSize, options, image);
    }

    const Plugin *plugin = nullptr;
    try {
        if (fresh == nullptr) {
            auto found = plugins_.find(result.pluginFile);
            if (found == plugins_.end()) {
                found = plugins_.try_emplace(result.pluginFile, result.pluginFile, renewal_).first;
            }
            fresh = &found->second;
            if (bySize) {
                chosenBySize_.emplace(result.imageSize,
                                      Choice{result.pluginFile, result.pluginName, fresh});
            }
        }
        plugin = &fresh->renew();
    } catch (const std::exception &e) {
        // A failed reload leaves nothing loaded: the next image starts over.
        chosenBySize_.clear();
        plugins_.erase(result.pluginFile);
        throw Error(e.what());
    }

    if (const uint8_t *placed = buffer_.place(image)) {
        call_slots(*plugin, placed, result.imageSize, result);
        return result;
    }
    const GuardedImage guarded(image);
    call_slots(*plugin, guarded.data(), guarded.size(), result);
    return result;
}

}  // namespace zubcal
