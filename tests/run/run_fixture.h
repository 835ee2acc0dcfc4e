// What the run room's tests look at after a run: the processes and folders
// it must not leave behind, and a folder of images to run it on.
#pragma once

#include <unistd.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/run/batch_worker.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zubcal::test {

// The process ids of this process's children, alive or not yet reaped.
inline std::vector<pid_t> children() {
    std::vector<pid_t> found;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream listed(task.path() / "children");
        for (pid_t pid; listed >> pid;) found.push_back(pid);
    }
    return found;
}

// The folders this process owns beside other runs' (device roots, the
// decode process's folder) that still exist.
inline std::vector<std::string> owned_folders_left() {
    const std::string mine = "_" + std::to_string(::getpid()) + "_";
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(device_root_parent())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("zubcal_") && name.find(mine) != std::string::npos) {
            left.push_back(name);
        }
    }
    return left;
}

// A temporary folder holding a sealed image of each kind and a file of no
// image's size, removed with the fixture.
class ImageFolder {
  public:
    ImageFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "run_test_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
        DwImageBuilder dw = DwImageBuilder::example();
        dw.seal();
        OtpImageBuilder otp = OtpImageBuilder::example();
        otp.seal();
        write("dw.bin", dw.image());
        write("otp.bin", otp.image());
        write("notes.txt", std::vector<uint8_t>(10, 'x'));
    }
    ~ImageFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ImageFolder(const ImageFolder &) = delete;
    ImageFolder &operator=(const ImageFolder &) = delete;

    std::string dw() const { return (root_ / "dw.bin").string(); }
    std::string otp() const { return (root_ / "otp.bin").string(); }
    std::string no_image() const { return (root_ / "notes.txt").string(); }
    std::string missing() const { return (root_ / "missing.bin").string(); }

  private:
    void write(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream out(root_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::path root_;
};

}  // namespace zubcal::test
