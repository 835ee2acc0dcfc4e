// Writes the seed corpus of one fuzz target: images from the sample folder
// and made here, each behind a header that runs every slot once on a fresh
// instance, plus a few headers that choose a wrong size or another property.
//
//   make_fuzz_seeds dw|otp OUTPUT_DIR [SAMPLE_DIR]
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/plugin.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kind_fuzzing.h"

namespace fs = std::filesystem;
using namespace zubcal;

namespace {

std::vector<uint8_t> read_file(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_seed(const fs::path &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The slots a kind's target serves: its decoders, the status report and the
// entry point.
uint8_t slot_count(PluginKind kind) {
    return static_cast<uint8_t>(kind_ops(kind).check.words.size() + 2);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::cerr << "usage: make_fuzz_seeds dw|otp OUTPUT_DIR [SAMPLE_DIR]\n";
        return 2;
    }
    const auto kind = plugin_by_name(argv[1]);
    if (!kind) {
        std::cerr << "unknown plug-in " << argv[1] << "\n";
        return 2;
    }
    const fs::path out = argv[2];
    fs::create_directories(out);
    const uint32_t expected = plugin_info(*kind).imageSize;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> images = fuzz::seed_images(*kind);
    if (argc > 3 && fs::is_directory(argv[3])) {
        for (const auto &entry : fs::directory_iterator(argv[3])) {
            if (entry.is_regular_file() && entry.file_size() == expected) {
                images.emplace_back("sample-" + entry.path().stem().string(),
                                    read_file(entry.path()));
            }
        }
    }

    // Every slot once (decoders, status report, entry point), then the
    // decoders again: the second round meets the page choice of the first.
    const uint8_t slots = slot_count(*kind);
    std::vector<uint8_t> calls;
    for (uint8_t s = 0; s < slots; ++s) {
        calls.push_back(s);
    }
    for (uint8_t s = 0; calls.size() < fuzz::kMaxCalls; ++s) {
        calls.push_back(s);
    }

    for (const auto &[name, image] : images) {
        fuzz::HeaderSpec h;
        h.calls = calls;
        write_seed(out, name, fuzz::encode_input(h, image));
        h.debugIndex = 2;  // "1": the debug dumps
        h.guardBefore = true;
        h.seal = false;  // the image's own references, broken or not
        h.noDumpDirectory = true;
        h.recordFill = 0x00;
        write_seed(out, name + "-debug", fuzz::encode_input(h, image));
    }
    if (!images.empty()) {
        fuzz::HeaderSpec h;
        h.calls = calls;
        h.sizeChoice = 12;  // one byte short
        write_seed(out, "short", fuzz::encode_input(h, images.front().second));
        h.sizeChoice = 13;  // one byte over
        write_seed(out, "long", fuzz::encode_input(h, images.front().second));

        // The platform around the plug-in: a property file of its own
        // (behind the image), none named, none at its path; dump paths with
        // no device root and with one too long for a path; no image, no
        // record.
        h.sizeChoice = 0;
        std::vector<uint8_t> withFile = images.front().second;
        const std::string file =
            "# camera\n \tpersist.vendor.camera.cal.debu=1\npersist.vendor.camera.cal.debug\n"
            "persist.vendor.camera.cal.debug=1\r\nro.other=2\n"
            "persist.vendor.camera.cal.debug=" +
            std::string(100, '1');
        withFile.insert(withFile.end(), file.begin(), file.end());
        const struct {
            const char *name;
            uint8_t byte3;
        } platforms[] = {
            {"property-file", 7},
            {"property-value", 6},
            {"no-property-file", 2 | 2 << 3},
            {"missing-property-file", 2 | 3 << 3},
            {"no-device-root", 2 | 2 << 5},
            {"long-device-root", 2 | 3 << 5},
        };
        for (const auto &p : platforms) {
            h.debugIndex = p.byte3;
            write_seed(out, p.name, fuzz::encode_input(h, withFile));
        }
        h.debugIndex = 0;
        h.nullImage = true;
        write_seed(out, "no-image", fuzz::encode_input(h, images.front().second));
        h.nullImage = false;
        h.nullRecord = true;
        write_seed(out, "no-record", fuzz::encode_input(h, images.front().second));
    }
    std::cout << images.size() << " images for " << plugin_info(*kind).fileName << " in "
              << out.string() << "\n";
    return 0;
}
