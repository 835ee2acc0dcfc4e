// Output files written whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

namespace zubcal::tool {

// Has `write` fill a temporary file beside `file` and renames it over
// `file`, so a reader never sees half of it and a failed run leaves whatever
// was there before. Throws ToolError naming `file`.
void write_file_whole(const std::filesystem::path &file,
                      const std::function<void(std::ostream &)> &write);

// Throws ToolError as write_file_whole would when the folder that is to hold
// `file` cannot take it: checked before a long run rather than after it.
void check_writable(const std::filesystem::path &file);

}  // namespace zubcal::tool
