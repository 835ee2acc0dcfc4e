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
    std::filesystem::rename(present ? away : dir, present ? dir : away);
    dumpDirectory_ = present;
}

bool FuzzDevice::setDebugProperty(const char *value) {
    std::optional<std::string> wanted;
    if (value != nullptr) {
        wanted = value;
    }
    if (written_ && wanted == current_) {
        return false;
    }
    std::ofstream out(properties_, std::ios::binary | std::ios::trunc);
    if (wanted) {
        out << "persist.vendor.camera.cal.debug=" << *wanted << "\n";
    }
    current_ = wanted;
    written_ = true;
    return true;
}

}  // namespace zubcal::fuzz
