#include <openssl/evp.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/run/sha256.h>

namespace zubcal {

namespace {

// Looked up once per process: EVP_sha256() alone is looked up again among
// the providers on every call, a tenth of hashing an image.
const EVP_MD *sha256_method() {
    static EVP_MD *const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method != nullptr ? method : EVP_sha256();
}

}  // namespace

void prepare_sha256() { sha256_method(); }

Sha256 sha256(std::span<const uint8_t> bytes) {
    Sha256 digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, sha256_method(), nullptr) !=
            1 ||
        size != digest.size()) {
        throw Error("SHA-256", "the hash could not be computed");
    }
    return digest;
}

std::string hex_text(const Sha256 &digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

std::string sha256_hex(std::span<const uint8_t> bytes) { return hex_text(sha256(bytes)); }

std::string sha256_hex(std::string_view bytes) {
    return sha256_hex(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
}

}  // namespace zubcal
