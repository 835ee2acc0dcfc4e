#include "zub_cal_host/load/plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "zub_cal_host/core/fd_io.h"

#ifndef ZUB_CAL_DEFAULT_PLUGIN_DIR
#define ZUB_CAL_DEFAULT_PLUGIN_DIR "."
#endif
#ifndef ZUB_CAL_INSTALLED_PLUGIN_DIR
#define ZUB_CAL_INSTALLED_PLUGIN_DIR ""
#endif

namespace zubcal {
namespace {

std::vector<char> read_file(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error(file.string() + ": cannot read plug-in");
    }
    // One read of the whole file: a byte-wise copy costs seconds over the
    // thousands of loads a test run makes in an unoptimised build.
    std::vector<char> bytes(std::filesystem::file_size(file));
    // A file that shrank since its size was taken gives a short read, which sets the fail state
    // and is reported too.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error(file.string() + ": cannot read plug-in");
    }
    return bytes;
}

std::filesystem::path &chosen_plugin_dir() {
    static std::filesystem::path dir;
    return dir;
}

}  // namespace

void use_plugin_dir(std::filesystem::path dir) { chosen_plugin_dir() = std::move(dir); }

// The first match wins: the folder set by use_plugin_dir(), a non-empty ZUB_CAL_PLUGIN_DIR, the
// installed folder, then the build's default. The first two are looked at on each call, the
// installed folder only once per process.
std::filesystem::path plugin_dir() {
    if (!chosen_plugin_dir().empty()) {
        return chosen_plugin_dir();
    }
    const char *dir = std::getenv("ZUB_CAL_PLUGIN_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    // An installed program finds the plug-ins installed beside it (the
    // folder is given relative to the program's, so the installed tree can
    // be moved); a program in the build tree finds those of its build.
    static const std::filesystem::path installed = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::string_view relative = ZUB_CAL_INSTALLED_PLUGIN_DIR;
        if (error || relative.empty()) {
            return std::filesystem::path();
        }
        // A program at /opt/x/bin/tool with the relative folder "../lib/plugins" gives
        // /opt/x/lib/plugins. If that is not a directory, the empty path lets the build's default
        // take over.
        std::filesystem::path candidate = (self.parent_path() / relative).lexically_normal();
        return std::filesystem::is_directory(candidate, error) ? candidate
                                                               : std::filesystem::path();
    }();
    return installed.empty() ? std::filesystem::path(ZUB_CAL_DEFAULT_PLUGIN_DIR) : installed;
}

std::filesystem::path plugin_path(PluginKind kind) {
    return plugin_dir() / plugin_info(kind).fileName;
}

Plugin Plugin::load(const std::filesystem::path &file) {
    // The dynamic loader shares one instance per file, so each load gets a
    // private copy: in memory where the kernel allows, else a temporary file.
    const std::vector<char> bytes = read_file(file);
    Plugin plugin;
    plugin.file_ = file;
    std::string loadPath;
    plugin.fd_ = memfd_create("zub_cal_plugin", MFD_CLOEXEC);
    if (plugin.fd_ >= 0 && write_all(plugin.fd_, {bytes.data(), bytes.size()})) {
        loadPath = "/proc/self/fd/" + std::to_string(plugin.fd_);
    } else {
        if (plugin.fd_ >= 0) {
            ::close(plugin.fd_);
        }
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "zub_cal_plugin_XXXXXX.so").string();
        plugin.fd_ = mkstemps(tmpl.data(), 3);
        if (plugin.fd_ < 0 || !write_all(plugin.fd_, {bytes.data(), bytes.size()})) {
            throw std::runtime_error(file.string() + ": cannot make a private copy to load");
        }
        plugin.tempCopy_ = tmpl;
        loadPath = tmpl;
    }
    plugin.loadPath_ = loadPath;
    plugin.open();
    return plugin;
}

void Plugin::open() {
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the symbols of one plug-in from serving another.
    handle_ = dlopen(loadPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // The loader names what it was given, the private copy; the user
        // knows the file by its own name.
        const char *said = dlerror();
        std::string why = said != nullptr ? said : "unknown";
        for (size_t at; (at = why.find(loadPath_)) != std::string::npos;) {
            why.replace(at, loadPath_.size(), file_.string());
        }
        throw std::runtime_error(file_.string() + ": cannot load: " + why);
    }
    entry_ = reinterpret_cast<GetEEPROMLibraryAPIsFn>(dlsym(handle_, ZUB_CAL_ENTRY_SYMBOL));
    if (entry_ == nullptr) {
        throw std::runtime_error(file_.string() + ": no " ZUB_CAL_ENTRY_SYMBOL);
    }
}

// The old instance is closed first, since opening a library that is still loaded returns the same
// instance with its old state. Pointers obtained from the plug-in before this call, including its
// API table, must not be used afterwards.
void Plugin::reload() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
        entry_ = nullptr;
    }
    open();
}

Plugin::Plugin(Plugin &&other) noexcept
    : file_(std::move(other.file_)),
      handle_(std::exchange(other.handle_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      tempCopy_(std::move(other.tempCopy_)),
      loadPath_(std::move(other.loadPath_)),
      entry_(std::exchange(other.entry_, nullptr)) {
    // A moved-from path need not be empty, and one left behind would make the other object delete
    // the file that this one now owns.
    other.tempCopy_.clear();
}

Plugin &Plugin::operator=(Plugin &&other) noexcept {
    if (this != &other) {
        // Frees the current library and copy before their members are overwritten. The
        // self-assignment check above keeps this from destroying the very plug-in being assigned.
        release();
        file_ = std::move(other.file_);
        handle_ = std::exchange(other.handle_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
        tempCopy_ = std::move(other.tempCopy_);
        other.tempCopy_.clear();
        loadPath_ = std::move(other.loadPath_);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

Plugin::~Plugin() { release(); }

// Every member is reset once freed, so a repeated call does nothing. Removing the file reports
// errors through a code, since this must not throw.
void Plugin::release() noexcept {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempCopy_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(tempCopy_, ignored);
        tempCopy_.clear();
    }
    entry_ = nullptr;
}

EEPROMLibraryAPIs Plugin::apis() const {
    // Zeroed first, so that a field left unset by get_apis() reads as null and not as leftover
    // stack contents.
    EEPROMLibraryAPIs table{};
    get_apis(&table);
    return table;
}

}  // namespace zubcal
