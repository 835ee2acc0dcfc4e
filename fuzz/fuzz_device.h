// A private device root and property file for the plug-ins under fuzzing,
// for the life of the process: dump files land under it, and the debug
// property comes from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

    // Takes the dump directory away or brings it back: a dump that cannot
    // open its file takes another path, and costs one failed open.
    void setDumpDirectory(bool present);

  private:
    std::filesystem::path root_;
    std::filesystem::path properties_;
    std::optional<std::string> current_;
    bool written_ = false;
    bool dumpDirectory_ = true;
};

}  // namespace zubcal::fuzz
