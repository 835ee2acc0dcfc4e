// Loading a calibration plug-in the way the camera HAL does.
#pragma once

#include <zub_cal/eeprom_library_apis.h>
#include <zub_cal_host/core/plugin_kinds.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zubcal {

// Folder of the built plug-ins: the one a front end set with
// use_plugin_dir(), else $ZUB_CAL_PLUGIN_DIR, else the build's own.
std::filesystem::path plugin_dir();
// For a front end that carries its plug-ins (the Python package, whose
// plug-ins lie beside its module wherever it was installed).
void use_plugin_dir(std::filesystem::path dir);
std::filesystem::path plugin_path(PluginKind kind);

// One loaded instance of a plug-in. Each instance is private: two instances
// of the same file, even alive at once, share no status record, debug flag or
// page choice, because each is loaded from its own copy of the file.
class Plugin {
  public:
    // Throws std::runtime_error naming the file and the loader's complaint.
    static Plugin load(const std::filesystem::path &file);
    static Plugin load(PluginKind kind) { return load(plugin_path(kind)); }

    Plugin(Plugin &&other) noexcept;
    Plugin &operator=(Plugin &&other) noexcept;
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;
    ~Plugin();

    // Calls GetEEPROMLibraryAPIs with the caller's table.
    void get_apis(EEPROMLibraryAPIs *apis) const { entry_(apis); }
    // Calls it with a zeroed table and returns the table.
    EEPROMLibraryAPIs apis() const;

    const std::filesystem::path &file() const { return file_; }
    // The entry point's address: an address inside the loaded instance.
    const void *entry_address() const { return reinterpret_cast<const void *>(entry_); }

    // Unloads the instance and loads its private copy again: the loader maps
    // fresh writable data from the unchanged copy, so the instance is as new
    // as a first load, without reading and copying the file again. Throws
    // std::runtime_error like load().
    void reload();

  private:
    Plugin() = default;
    void release() noexcept;
    void open();

    std::filesystem::path file_;
    void *handle_ = nullptr;
    int fd_ = -1;                     // the private copy, kept open while loaded
    std::filesystem::path tempCopy_;  // when the copy is a file rather than memory
    std::string loadPath_;            // what dlopen was given
    GetEEPROMLibraryAPIsFn entry_ = nullptr;
};

}  // namespace zubcal
