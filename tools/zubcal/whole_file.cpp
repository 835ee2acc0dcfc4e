/*
 * Replaces an output file in one step: the content goes to a temporary file in the same folder,
 * which gets its final mode and is then renamed over the target. When a step fails, the temporary
 * file is removed and the error is thrown as a ToolError. check_writable() tests the folder alone,
 * before there is any content.
 */
#include "whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "commands.h"

namespace zubcal::tool {

void check_writable(const std::filesystem::path &file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // Creating and renaming entries needs write and search permission on the folder, not on the
    // file.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw ToolError(file.string() + ": cannot write: " + std::strerror(errno));
    }
}

void write_file_whole(const std::filesystem::path &file,
                      const std::function<void(std::ostream &)> &write) {
    const auto fail = [&](int error) {
        throw ToolError(file.string() + ": cannot write: " + std::strerror(error));
    };
    // Beside the target, so the rename stays within one file system.
    std::string temp = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        fail(errno);
    }
    ::close(fd);
    int error = 0;
    try {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        errno = 0;
        if (out) write(out);
        if (out) out.close();
        // A stream can fail without setting errno; EIO then stands in, since 0 would count as
        // success.
        if (!out) error = errno != 0 ? errno : EIO;
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A umask of 022 gives mode 0644. Each step runs only while error is 0, so the first failure
    // is the one reported.
    if (error == 0 && ::chmod(temp.c_str(), 0666 & ~mask) != 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), file.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(error);
    }
}

}  // namespace zubcal::tool
