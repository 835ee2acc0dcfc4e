/*
 * Builds a temporary directory tree and steers the process to it through two environment
 * variables, which the constructor saves before overwriting. The setters rewrite the property
 * file, and the remaining helpers collect dump names, file bytes and log lines for assertions. The
 * environment is process-wide, so overlapping sandboxes must be destroyed in reverse order of
 * creation.
 */
#include "plugin_sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zubcal::test {
namespace {

// The flag keeps an unset variable distinct from one set to empty; the value is copied because a
// later setenv may invalidate getenv's pointer.
void save_env(const char *name, std::string &saved, bool &had) {
    const char *v = std::getenv(name);
    had = v != nullptr;
    saved = had ? v : "";
}

void restore_env(const char *name, const std::string &saved, bool had) {
    if (had) {
        ::setenv(name, saved.c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

Sandbox::Sandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zub_cal_test_XXXXXX").string();
    // mkdtemp replaces the trailing X's in place, hence the writable string.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot create a sandbox");
    }
    root_ = tmpl;
    std::filesystem::create_directories(dumpDir());
    properties_ = root_ / "build.prop";
    save_env("ZUB_CAL_SYSROOT", savedSysroot_, hadSysroot_);
    save_env("ZUB_CAL_PROPERTIES", savedProperties_, hadProperties_);
    ::setenv("ZUB_CAL_SYSROOT", root_.c_str(), 1);
    ::setenv("ZUB_CAL_PROPERTIES", properties_.c_str(), 1);
}

Sandbox::~Sandbox() {
    restore_env("ZUB_CAL_SYSROOT", savedSysroot_, hadSysroot_);
    restore_env("ZUB_CAL_PROPERTIES", savedProperties_, hadProperties_);
    std::error_code ignored;
    // Gives the owner access to the root again, in case a test removed it; errors are ignored so
    // the destructor doesn't throw.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void Sandbox::setDebugProperty(const char *value) {
    if (value == nullptr) {
        setPropertiesText("");
    } else {
        setPropertiesText(std::string("persist.vendor.camera.cal.debug=") + value + "\n");
    }
}

void Sandbox::setPropertiesText(const std::string &text) {
    // The temporary stream closes at the end of this statement, flushing the text before
    // returning.
    std::ofstream(properties_, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> Sandbox::dumpFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // Order is unspecified; a directory that can't be opened yields no names.
    for (const auto &entry : std::filesystem::directory_iterator(dumpDir(), ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<LogLine> lines_of(const std::vector<LogLine> &lines, const std::string &function) {
    std::vector<LogLine> out;
    for (const auto &l : lines) {
        if (l.function == function) {
            out.push_back(l);
        }
    }
    return out;
}

}  // namespace zubcal::test
