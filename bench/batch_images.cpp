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
//   batch_images decode DIR JOBS loaded|fresh-load|restored
//       What a lean batch could do: JOBS threads, each reading its share of
//       the files and decoding each through its own plug-in instances, with
//       liblog's minimum priority above every line and one status row per
//       image kept in memory. "loaded" keeps one instance per plug-in for all
//       images, "fresh-load" loads a private instance per image, "restored"
//       writes back each instance's state saved after its load before each
//       image. Prints images per second and the count of images with every
//       block OK.
#include <android/log.h>
#include <fcntl.h>
#include <unistd.h>
#include <zub_cal_host/load/plugin_state_snapshot.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decode_workload.h"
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

std::vector<fs::path> list_files(const fs::path &dir) {
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// Reads a whole file into `out`; false when it cannot be read.
bool read_into(const fs::path &file, std::vector<uint8_t> &out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out.resize(1 << 16);
    size_t size = 0;
    ssize_t got;
    while ((got = ::read(fd, out.data() + size, out.size() - size)) > 0) {
        size += static_cast<size_t>(got);
    }
    ::close(fd);
    out.resize(size);
    return true;
}

enum class Mode { Loaded, FreshLoad, Restored };

// One worker's plug-in instance of one kind.
struct Instance {
    std::optional<zubcal::Plugin> plugin;
    EEPROMLibraryAPIs apis{};
    std::unique_ptr<zubcal::PluginStateSnapshot> fresh;

    void load(PluginKind kind) {
        plugin.emplace(zubcal::Plugin::load(kind));
        apis = plugin->apis();
    }
};

int decode_all_files(const fs::path &dir, unsigned jobs, Mode mode) {
    const zubcal::bench::DeviceRoot root;
    const int previous = __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<fs::path> files = list_files(dir);
    std::vector<std::vector<std::string>> rows(jobs);
    std::vector<size_t> allOk(jobs, 0);
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j) {
        threads.emplace_back([&, j] {
            std::map<PluginKind, Instance> instances;
            std::vector<uint8_t> image;
            zubcal::bench::DecodeRecords records{};
            for (size_t i = j; i < files.size(); i += jobs) {
                if (!read_into(files[i], image)) {
                    rows[j].push_back(files[i].string() + ",unreadable");
                    continue;
                }
                const auto kind = zubcal::plugin_for_image_size(image.size());
                if (!kind) {
                    rows[j].push_back(files[i].string() + ",no plug-in for the size");
                    continue;
                }
                Instance &in = instances[*kind];
                if (mode == Mode::FreshLoad || !in.plugin) {
                    in.load(*kind);
                    if (mode == Mode::Restored) {
                        in.fresh = std::make_unique<zubcal::PluginStateSnapshot>(
                            reinterpret_cast<const void *>(in.apis.get_cal_status));
                    }
                } else if (mode == Mode::Restored) {
                    in.fresh->restore();
                }
                zubcal::bench::decode_all(in.apis, image.data(),
                                          static_cast<uint32_t>(image.size()), records);
                const CalStatus &s = records.status;
                const bool ok = zubcal::bench::decoded_whole(*kind, s);
                allOk[j] += ok ? 1 : 0;
                char row[160];
                std::snprintf(row, sizeof row, "%s,%d,%d,%d,%d,%d,%.40s", files[i].c_str(),
                              s.mnfStatus, s.wbStatus, s.afStatus, s.lsStatus, s.pdafStatus,
                              records.mnf.serialNumber);
                rows[j].emplace_back(row);
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    __android_log_set_minimum_priority(previous);
    size_t ok = 0;
    for (size_t n : allOk) {
        ok += n;
    }
    std::printf("%zu images, %zu all OK, %.3f s, %.0f images/s\n", files.size(), ok, seconds,
                static_cast<double>(files.size()) / seconds);
    return ok == files.size() ? 0 : 1;
}

int read_all(const fs::path &dir, unsigned jobs) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<fs::path> files = list_files(dir);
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
        if (args.size() == 4 && args[0] == "decode") {
            const unsigned jobs = std::max(1ul, std::stoul(args[2]));
            const std::map<std::string, Mode> modes = {{"loaded", Mode::Loaded},
                                                       {"fresh-load", Mode::FreshLoad},
                                                       {"restored", Mode::Restored}};
            const auto mode = modes.find(args[3]);
            if (mode != modes.end()) {
                return decode_all_files(args[1], jobs, mode->second);
            }
        }
    } catch (const std::exception &e) {
        std::cerr << "batch_images: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: batch_images make dw|otp COUNT DIR\n"
                 "       batch_images read DIR [JOBS]\n"
                 "       batch_images decode DIR JOBS loaded|fresh-load|restored\n";
    return 2;
}
