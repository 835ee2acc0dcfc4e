#include "image_file.h"

#include <zub_cal_host/decode_session.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "commands.h"

namespace zubcal::tool {

std::vector<uint8_t> read_image(const std::filesystem::path &file) {
    try {
        return read_image_file(file);
    } catch (const DecodeError &e) {
        throw ToolError(e.what());
    }
}

void write_image(const std::filesystem::path &file, std::span<const uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
    }
    if (!out) {
        throw ToolError(file.string() + ": cannot write: " + std::strerror(errno));
    }
}

}  // namespace zubcal::tool
