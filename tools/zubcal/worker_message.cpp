/*
 * Packs byte strings one after another, each preceded by its length as a 4-byte PartLength, and
 * takes them apart again. framed() and unframe() work on memory, while write_part() and
 * read_part() use the same layout on a stdio stream. Lengths are in the machine's own byte order,
 * so both ends must share it.
 */
#include "worker_message.h"

#include <cstring>

namespace zubcal::tool {
namespace {

using PartLength = uint32_t;

}  // namespace

std::string framed(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    // The parts "ab" and "" take 4 + 2 + 4 + 0 = 10 bytes.
    for (const auto part : parts) size += sizeof(PartLength) + part.size();
    std::string message;
    message.reserve(size);
    for (const auto part : parts) {
        const auto length = static_cast<PartLength>(part.size());
        message.append(reinterpret_cast<const char *>(&length), sizeof length);
        message += part;
    }
    return message;
}

// The span's size sets how many parts are expected; missing or left-over bytes give false, perhaps
// with some parts already set. The parts point into the message's storage, which must outlive
// them.
bool unframe(std::string_view message, std::span<std::string_view> parts) {
    for (auto &part : parts) {
        PartLength length = 0;
        if (message.size() < sizeof length) return false;
        std::memcpy(&length, message.data(), sizeof length);
        message.remove_prefix(sizeof length);
        if (message.size() < length) return false;
        part = message.substr(0, length);
        message.remove_prefix(length);
    }
    return message.empty();
}

bool value_of(std::string_view part, void *value, size_t size) {
    if (part.size() != size) return false;
    std::memcpy(value, part.data(), size);
    return true;
}

bool write_part(std::FILE *file, std::string_view part) {
    const auto length = static_cast<PartLength>(part.size());
    return std::fwrite(&length, sizeof length, 1, file) == 1 &&
           std::fwrite(part.data(), 1, part.size(), file) == part.size();
}

// End of file and a cut-off part both return false; after the latter, part has already been
// resized.
bool read_part(std::FILE *file, std::string &part) {
    PartLength length = 0;
    if (std::fread(&length, sizeof length, 1, file) != 1) return false;
    part.resize(length);
    return std::fread(part.data(), 1, length, file) == length;
}

}  // namespace zubcal::tool
