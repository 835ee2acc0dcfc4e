// SHA-256 of a file's bytes, lower-case hex: the fingerprint a lot
// history keeps of every image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zubcal {

std::string sha256_hex(std::span<const uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace zubcal
