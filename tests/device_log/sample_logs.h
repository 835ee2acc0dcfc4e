// The sample bug reports shipped in samples/logs/: the real plug-ins run on
// the sample images, their lines as a device's log holds them, among other
// tags, in a bug report's frame.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zubcal::test {

struct SampleLog {
    std::string name;  // file name under samples/logs/
    std::string text;
};

// Decodes the composed sample images found in `sampleDir` (NAME.bin).
std::vector<SampleLog> make_sample_logs(const std::filesystem::path &sampleDir);

}  // namespace zubcal::test
