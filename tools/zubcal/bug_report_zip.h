// A bug report archive (.zip): its main text entry, read piece by piece.
#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace zubcal::tool {

// True when the file's first bytes are those of a zip archive.
inline bool is_zip_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 &&
           magic[3] == 4;
}

// Hands the bug report's text to `feed` in pieces: the entry main_entry.txt
// names, else the largest "bugreport*.txt". Returns the problem in words,
// empty when all was read.
std::string read_bug_report_zip(const std::string &path,
                                const std::function<void(std::string_view)> &feed);

}  // namespace zubcal::tool
