// Folders of images for measuring `zubcal batch`, and the floor it is
// measured against.
//
//   batch_images make dw|otp COUNT DIR
//       Writes COUNT good images of the kind to DIR, each with its own
//       serial number, as dw_000000.bin, dw_000001.bin, ...
//   batch_images read DIR [JOBS]
//       Reads every file of DIR whole, split over JOBS threads (1 by
//       default), and prints how many files per second that took: the least
//       any batch tool must do with the same files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sample_images.h"

namespace {

namespace fs = std::filesystem;
using zubcal::PluginKind;

int make(const std::string &kindName, size_t count, const fs::path &dir) {
    const auto kind = zubcal::plugin_by_name(kindName);
    if (!kind) {
        std::cerr << "unknown kind " << kindName << "\n";
        return 2;
    }
    fs::create_directories(dir);
    for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> image =
            zubcal::bench::good_image(*kind, static_cast<uint32_t>(i));
        char name[32];
        std::snprintf(name, sizeof name, "%s_%06zu.bin", kindName.c_str(), i);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    return 0;
}

int read_all(const fs::path &dir, unsigned jobs) {
    std::vector<fs::path> files;
    const auto start = std::chrono::steady_clock::now();
    for (const auto &entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::vector<std::thread> threads;
    std::vector<size_t> bytes(jobs, 0);
    for (unsigned j = 0; j < jobs; ++j) {
        threads.emplace_back([&, j] {
            std::vector<char> buffer(1 << 16);
            for (size_t i = j; i < files.size(); i += jobs) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) {
                    continue;
                }
                ssize_t got;
                while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
                    bytes[j] += static_cast<size_t>(got);
                }
                ::close(fd);
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t total = 0;
    for (size_t b : bytes) {
        total += b;
    }
    std::printf("%zu files, %zu bytes, %.3f s, %.0f files/s\n", files.size(), total, seconds,
                static_cast<double>(files.size()) / seconds);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "make") {
            return make(args[1], std::stoul(args[2]), args[3]);
        }
        if ((args.size() == 2 || args.size() == 3) && args[0] == "read") {
            const unsigned jobs = args.size() == 3 ? std::max(1ul, std::stoul(args[2])) : 1;
            return read_all(args[1], jobs);
        }
    } catch (const std::exception &e) {
        std::cerr << "batch_images: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: batch_images make dw|otp COUNT DIR\n"
                 "       batch_images read DIR [JOBS]\n";
    return 2;
}
