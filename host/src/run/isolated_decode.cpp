/*
 * Makes a uniquely named temporary folder on construction and removes it with its contents on
 * destruction.
 */
#include <unistd.h>
#include <zub_cal_host/run/isolated_decode.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zubcal {

ChildTempDir::ChildTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zubcal_XXXXXX").string();
    // mkdtemp overwrites the X's in tmpl itself, so path_ must be taken afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw Error(std::string("cannot create a temporary folder: ") + std::strerror(errno));
    }
    path_ = tmpl;
}

ChildTempDir::~ChildTempDir() {
    std::error_code ignored;
    // With an error_code a failed removal doesn't throw, which would end the program here.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zubcal
