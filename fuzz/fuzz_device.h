// A private device root and property file for the plug-ins under fuzzing,
// for the life of the process: dump files land under it, and the debug
// property comes from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"

namespace zubcal::fuzz {

class FuzzDevice {
  public:
    FuzzDevice();
    ~FuzzDevice();
    FuzzDevice(const FuzzDevice &) = delete;
    FuzzDevice &operator=(const FuzzDevice &) = delete;

    // Sets "persist.vendor.camera.cal.debug"; nullptr leaves it unset. The
    // file is rewritten only when the value changes; returns whether it did.
    bool setDebugProperty(const char *value);

    // The property file with these whole contents, or (`where`) no file at
    // its path, or no property file named at all. Returns whether anything
    // changed.
    bool setProperties(PropertyFile where, std::string_view contents);

    // Dump paths under the private root, under none or an empty one (only
    // where the device path does not exist on this machine, so nothing lands
    // in the host's own folders; the private root otherwise), or under a
    // root too long for any path.
    void setDeviceRoot(DeviceRoot root);

    // Takes the dump directory away or brings it back: a dump that cannot
    // open its file takes another path, and costs one failed open.
    void setDumpDirectory(bool present);

  private:
    std::filesystem::path root_;
    std::filesystem::path properties_;
    std::optional<std::string> current_;  // the file's contents, when there is one
    PropertyFile where_ = PropertyFile::Present;
    bool written_ = false;
    DeviceRoot rootKind_ = DeviceRoot::Private;
    std::string tooLongRoot_;
    bool dumpDirectory_ = true;
};

}  // namespace zubcal::fuzz
