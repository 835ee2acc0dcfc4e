// A bug report archive (.zip): its bug report text entries, each read piece
// by piece.
#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::tool {

// True when the file's first bytes are those of a zip archive.
inline bool is_zip_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 &&
           magic[3] == 4;
}

// The bug report texts an archive holds: the entry main_entry.txt names,
// else every "bugreport*.txt" in the archive's order (an archive of several
// devices' reports holds one each). Empty, with `problem` in words, when the
// archive cannot be read or holds none.
std::vector<std::string> bug_report_entries(const std::string &path, std::string &problem);

// Hands the entry's text to `feed` in pieces. Returns the problem in words,
// empty when all was read.
std::string read_bug_report_entry(const std::string &path, const std::string &entry,
                                  const std::function<void(std::string_view)> &feed);

}  // namespace zubcal::tool
