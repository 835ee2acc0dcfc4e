// File names and decoded texts made safe to print and to put in JSON or CSV.
//
// A file name on Linux is bytes, not text: a name copied from another system
// may hold bytes that are not UTF-8, and any name may hold control
// characters. Both kinds of output need valid UTF-8 that a terminal shows as
// is, and a row must still say which file it is about.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zubcal {

// A file name as text that names it exactly: valid UTF-8 stays as it is,
// a backslash becomes `\\`, and every other byte (one that is not part of
// valid UTF-8, or a control character: 0x00-0x1f, 0x7f, and U+0080-U+009F
// byte by byte) becomes `\xHH` (lower-case hex). The bytes come back with
// `printf '%b' TEXT`.
std::string file_name_text(std::string_view bytes);
inline std::string file_name_text(const std::filesystem::path &file) {
    return file_name_text(std::string_view(file.native()));
}
inline std::string file_name_text(const std::string &bytes) {
    return file_name_text(std::string_view(bytes));
}
inline std::string file_name_text(const char *bytes) {
    return file_name_text(std::string_view(bytes));
}

// The bytes a file_name_text() names: `\\` a backslash, `\xHH` the byte
// HH, every other character itself. Text no file_name_text() could give (a
// lone backslash) is taken as it stands.
std::string file_name_bytes(std::string_view text);
// Text for a terminal: control characters (0x00-0x1f, 0x7f; U+0080-U+009F
// as `\x80`-`\x9f`, the byte a decoded field held) and bytes that are not
// valid UTF-8 become `\xHH`; everything else, backslashes included, stays.
std::string printable_text(std::string_view text);

// Valid UTF-8 for JSON: bytes that are not part of valid UTF-8 become `\xHH`,
// nothing else changes.
std::string utf8_text(std::string_view bytes);

// Text for HTML or XML, in content or in a quoted attribute: & < > " '
// become their character references.
std::string markup_text(std::string_view text);

}  // namespace zubcal
