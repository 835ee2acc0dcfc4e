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

std::vector<uint8_t> read_image(const std::filesystem::path &file, const DecodeOptions &options) {
    try {
        return read_image_file(file, options);
    } catch (const DecodeError &e) {
        throw ToolError(e.what());
    }
}

DecodeResult decode_named_image(std::span<const uint8_t> image, const DecodeOptions &options,
                                const std::string &name) {
    try {
        return decode_image(image, options);
    } catch (const DecodeError &e) {
        const std::string what = e.what();
        // Messages about the image itself do not carry its name yet.
        throw ToolError(what.starts_with(name) ? what : name + ": " + what);
    }
}

void write_image(const std::filesystem::path &file, std::span<const uint8_t> bytes) {
    write_whole_file(file, bytes);
}

}  // namespace zubcal::tool
