/*
 * Joins texts into one message and splits it again, and keeps single parts in a stdio file, with a
 * 32-bit length before each part.
 */
#include <zub_cal_host/core/message_parts.h>
#include <zub_cal_host/core/wire.h>

#include <cstring>

namespace zubcal {
namespace {

// The length WireWriter writes before a text.
using PartLength = uint32_t;

}  // namespace

std::string framed(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (const auto part : parts) size += sizeof(PartLength) + part.size();
    std::string message;
    message.reserve(size);
    WireWriter out(message);
    for (const auto part : parts) out.put(part);
    return message;
}

bool unframe(std::string_view message, std::span<std::string_view> parts) {
    WireReader in(message);
    for (auto &part : parts) in.get(part);
    // Reading all the parts is not enough: bytes left over mean the message holds more than the
    // caller expects.
    return in.ok() && in.atEnd();
}

bool value_of(std::string_view part, void *value, size_t size) {
    // Only an exact size is copied; otherwise the caller's value stays untouched.
    if (part.size() != size) return false;
    std::memcpy(value, part.data(), size);
    return true;
}

bool write_part(std::FILE *file, std::string_view part) {
    const auto length = static_cast<PartLength>(part.size());
    // An empty part succeeds, since its second fwrite returns 0, which equals its size.
    return std::fwrite(&length, sizeof length, 1, file) == 1 &&
           std::fwrite(part.data(), 1, part.size(), file) == part.size();
}

bool read_part(std::FILE *file, std::string &part) {
    PartLength length = 0;
    if (std::fread(&length, sizeof length, 1, file) != 1) return false;
    part.resize(length);
    return std::fread(part.data(), 1, length, file) == length;
}

}  // namespace zubcal
