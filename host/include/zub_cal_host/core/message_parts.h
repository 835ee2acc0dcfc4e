// A message of parts, each behind its length as WireWriter writes a text,
// so that the parts (an image as the lot statistics see it, a row's text, a
// page, a command's output) are told apart without reading any of them. The
// bytes never leave the run: native byte order, no version.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zubcal {

// The parts as one message.
std::string framed(std::initializer_list<std::string_view> parts);

// Splits `message` into parts.size() parts, which view it; false when it is
// not a message of that many parts.
bool unframe(std::string_view message, std::span<std::string_view> parts);

// A part's bytes as those of a value, and back: false when the part is not
// the value's size.
template <typename T>
std::string_view part_of(const T &value) {
    return {reinterpret_cast<const char *>(&value), sizeof value};
}
bool value_of(std::string_view part, void *value, size_t size);
template <typename T>
bool value_of(std::string_view part, T &value) {
    return value_of(part, &value, sizeof value);
}

// Parts one after another in a file, for what is kept out of memory: false
// when writing fails, or when no whole part is left to read.
bool write_part(std::FILE *file, std::string_view part);
bool read_part(std::FILE *file, std::string &part);

}  // namespace zubcal
