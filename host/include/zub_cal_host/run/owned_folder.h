// The folders a run makes beside other runs' (device roots, the decode
// process's folder) carry the process id of their owner in their name,
// "zubcal_batch_<pid>_XXXXXX", so that a run that starts can tell the
// folders of a process that is gone (killed with -9, or killed while it
// removed them) from those of one still running, and remove them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zubcal {

// The mkdtemp() template of a folder of `kind` ("batch", "decode") owned by
// this process, in `parent`.
std::string owned_folder_template(const std::filesystem::path &parent, std::string_view kind);

// Removes every folder in `parent` that an owned_folder_template() of this
// user named and whose owner is no longer running. A folder whose owner's
// process id now belongs to another process is kept: it is never one of a
// run still going.
void remove_abandoned_folders(const std::filesystem::path &parent);

// A temporary folder for a child's own temporary files (a plug-in's private
// copy), removed by the calling process however the child ended: a child
// that crashed or was killed cannot clean up after itself.
class ChildTempDir {
  public:
    ChildTempDir();  // throws Error
    ~ChildTempDir();
    ChildTempDir(const ChildTempDir &) = delete;
    ChildTempDir &operator=(const ChildTempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace zubcal
