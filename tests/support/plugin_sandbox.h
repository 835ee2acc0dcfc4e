// Test fixture pieces for driving a loaded plug-in as the HAL would.
#pragma once

#include <zub_cal_host/load/log_capture.h>
#include <zub_cal_host/load/plugin.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zubcal::test {

// A private device root and property file for one test. While alive, the
// plug-ins' device paths land under root() and the debug property comes from
// properties(); both variables are restored on destruction.
class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::filesystem::path &root() const { return root_; }
    // Host path of the device's dump directory, "/data/vendor/camera/".
    std::filesystem::path dumpDir() const { return root_ / "data/vendor/camera"; }
    std::filesystem::path dumpFile(const std::string &name) const { return dumpDir() / name; }
    const std::filesystem::path &properties() const { return properties_; }

    // Writes the debug property; nullptr leaves it unset.
    void setDebugProperty(const char *value);
    // Writes the property file's whole text.
    void setPropertiesText(const std::string &text);
    // Names of the files in the dump directory.
    std::vector<std::string> dumpFiles() const;

  private:
    std::filesystem::path root_;
    std::filesystem::path properties_;
    std::string savedSysroot_, savedProperties_;
    bool hadSysroot_ = false, hadProperties_ = false;
};

std::vector<uint8_t> read_bytes(const std::filesystem::path &file);

// Lines whose function is `function`.
std::vector<LogLine> lines_of(const std::vector<LogLine> &lines, const std::string &function);

}  // namespace zubcal::test
