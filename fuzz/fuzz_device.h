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
    // file is rewritten only when the value changes.
    void setDebugProperty(const char *value);

  private:
    std::filesystem::path root_;
    std::filesystem::path properties_;
    std::optional<std::string> current_;
    bool written_ = false;
};

}  // namespace zubcal::fuzz
