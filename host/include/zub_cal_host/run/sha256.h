// SHA-256 of a file's bytes: the fingerprint a lot history keeps of every
// image.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zubcal {

using Sha256 = std::array<uint8_t, 32>;

Sha256 sha256(std::span<const uint8_t> bytes);
// Sets the hashing up (some milliseconds, once per process): done before
// workers are forked, it is done once for all of them.
void prepare_sha256();
// Lower-case hex, as the history stores it.
std::string hex_text(const Sha256 &digest);

std::string sha256_hex(std::span<const uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace zubcal
