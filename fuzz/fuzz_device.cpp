/*
 * Builds a temporary directory tree, points the plug-ins' environment variables at it, and changes
 * those variables, the property file and the dump directory on request. The setters compare a
 * request with the state they last recorded and return early when nothing differs, so repeating a
 * setting costs no file work. Changes to the environment are process-wide, and the destructor
 * removes the tree without restoring the variables.
 */
#include "fuzz_device.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace zubcal::fuzz {
namespace {

// Memory-backed where there is one: the manufacturing decoders write a file
// on most calls.
std::filesystem::path scratch_parent() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

}  // namespace

FuzzDevice::FuzzDevice() {
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated
    // buffer, and tmpl holds the real directory name afterwards.
    std::string tmpl = (scratch_parent() / "zub_cal_fuzz_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot create the fuzzing device root");
    }
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "data/vendor/camera");
    properties_ = root_ / "build.prop";
    ::setenv("ZUB_CAL_SYSROOT", root_.c_str(), 1);
    ::setenv("ZUB_CAL_PROPERTIES", properties_.c_str(), 1);
}

FuzzDevice::~FuzzDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void FuzzDevice::setDumpDirectory(bool present) {
    if (present == dumpDirectory_) {
        return;
    }
    const auto dir = root_ / "data/vendor/camera";
    const auto away = root_ / "data/vendor/camera.away";
    // Renaming keeps dumps that are already there. This overload throws on failure, before
    // dumpDirectory_ changes.
    std::filesystem::rename(present ? away : dir, present ? dir : away);
    dumpDirectory_ = present;
}

bool FuzzDevice::setDebugProperty(const char *value) {
    // nullptr gives an existing but empty property file, which is not the same state as no file or
    // no variable.
    std::string contents;
    if (value != nullptr) {
        contents = std::string("persist.vendor.camera.cal.debug=") + value + "\n";
    }
    return setProperties(PropertyFile::Present, contents);
}

bool FuzzDevice::setProperties(PropertyFile where, std::string_view contents) {
    std::optional<std::string> wanted;
    if (where == PropertyFile::Present) {
        wanted = std::string(contents);
    }
    if (written_ && where == where_ && wanted == current_) {
        return false;
    }
    if (where == PropertyFile::Unset) {
        ::unsetenv("ZUB_CAL_PROPERTIES");
    } else {
        ::setenv("ZUB_CAL_PROPERTIES", properties_.c_str(), 1);
    }
    if (wanted) {
        std::ofstream out(properties_, std::ios::binary | std::ios::trunc);
        out.write(wanted->data(), static_cast<std::streamsize>(wanted->size()));
    } else {
        std::error_code ignored;
        std::filesystem::remove(properties_, ignored);
    }
    current_ = wanted;
    where_ = where;
    written_ = true;
    return true;
}

void FuzzDevice::setDeviceRoot(DeviceRoot root) {
    // Looked up once per process. A lookup that fails with an error counts as present, which
    // selects the private root below.
    static const bool deviceDumpPathAbsent = [] {
        std::error_code ec;
        return !std::filesystem::exists("/data/vendor/camera", ec) && !ec;
    }();
    // Without a root (none, or an empty one) the dumps go to the device path
    // itself.
    if ((root == DeviceRoot::Unset || root == DeviceRoot::Empty) && !deviceDumpPathAbsent) {
        // Replaced before the comparison, so rootKind_ records the root in effect and not the one
        // asked for.
        root = DeviceRoot::Private;
    }
    if (root == rootKind_) {
        return;
    }
    switch (root) {
        case DeviceRoot::Private:
            ::setenv("ZUB_CAL_SYSROOT", root_.c_str(), 1);
            break;
        case DeviceRoot::Empty:
            ::setenv("ZUB_CAL_SYSROOT", "", 1);
            break;
        case DeviceRoot::Unset:
            ::unsetenv("ZUB_CAL_SYSROOT");
            break;
        case DeviceRoot::TooLong:
            if (tooLongRoot_.empty()) {
                // 5001 characters, beyond Linux's PATH_MAX of 4096.
                tooLongRoot_ = "/" + std::string(5000, 'r');
            }
            ::setenv("ZUB_CAL_SYSROOT", tooLongRoot_.c_str(), 1);
            break;
    }
    rootKind_ = root;
}

}  // namespace zubcal::fuzz
