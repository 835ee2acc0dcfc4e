// Running the built zubcal as a user would, and the sample images.
#pragma once

#include <zub_cal_host/core/json.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zubcal::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    Json json() const { return Json::parse(out); }
};

// Runs zubcal with `args`; `env` entries are set (an empty value unsets).
ToolRun run_zubcal(const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env = {});

struct RunOptions {
    // Standard output goes to this file (say /dev/full) instead of `out`.
    std::string stdoutFile;
    // Runs as the user "nobody" when the tests run as root, for whom file
    // modes would not hold. Everything zubcal reads must be open to others.
    bool unprivileged = false;
    // Standard input: these bytes through a pipe, or this file opened for
    // reading (a FIFO, say); /dev/null when neither is given.
    std::optional<std::string> stdinBytes;
    std::string stdinFile;
};
ToolRun run_zubcal(const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env, const RunOptions &how);

// A composed sample image and its description.
std::filesystem::path sample_image(const std::string &name);
std::filesystem::path sample_description(const std::string &name);

// A fresh temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path &file, const std::vector<uint8_t> &bytes);
void write_text(const std::filesystem::path &file, const std::string &text);

}  // namespace zubcal::test
