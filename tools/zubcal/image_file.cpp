#include "image_file.h"

#include <zub_cal_host/decode_session.h>

#include "commands.h"
#include "output_file.h"

namespace zubcal::tool {

std::vector<uint8_t> read_image(const std::filesystem::path &file) {
    try {
        return read_image_file(file);
    } catch (const DecodeError &e) {
        throw ToolError(e.what());
    }
}

void write_image(const std::filesystem::path &file, std::span<const uint8_t> bytes) {
    write_whole_file(file, bytes);
}

}  // namespace zubcal::tool
