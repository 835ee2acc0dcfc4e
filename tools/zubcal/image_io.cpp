#include "image_io.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/decode.h>

#include <cerrno>
#include <cstring>

#include "commands.h"
#include "output_file.h"

namespace zubcal::tool {
namespace {

// A pipe that stays open with nothing coming (a device that stopped
// answering) ends the read after this long.
constexpr int kStandardInputIdleMs = 30'000;

[[noreturn]] void stdin_fails(const std::string &problem) { throw Error("-", problem); }

// Standard input whole, at most maxSize + 1 bytes.
std::vector<uint8_t> read_standard_input(size_t maxSize) {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) {
        stdin_fails(std::string("cannot read standard input: ") + std::strerror(errno));
    }
    if (::isatty(STDIN_FILENO) == 1) {
        stdin_fails("standard input is a terminal; pipe an image into it");
    }
    if (S_ISDIR(st.st_mode)) {
        stdin_fails("standard input is a directory");
    }
    std::vector<uint8_t> bytes(std::min<size_t>(maxSize + 1, 1 << 16));
    size_t done = 0;
    while (done <= maxSize) {
        if (done == bytes.size()) {
            bytes.resize(std::min(bytes.size() * 2, maxSize + 1));
        }
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kStandardInputIdleMs);
        if (polled == 0) {
            stdin_fails("nothing arrived on standard input for " +
                        std::to_string(kStandardInputIdleMs / 1000) + " s");
        }
        const ssize_t n =
            polled < 0 ? -1 : ::read(STDIN_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            stdin_fails(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done == 0) {
        stdin_fails("standard input is empty");
    }
    if (done > maxSize) {
        const std::string more =
            "more than " + std::to_string(maxSize) + " bytes on standard input";
        if (maxSize >= kNamedPluginImageLimit) {
            stdin_fails(more + ", more than any calibration image");
        }
        const char *kind = known_file_kind({bytes.data(), 8});
        stdin_fails(more + ", more than any image kind; " +
                    (kind ? std::string("it starts like ") + kind + ", not a calibration image"
                          : whole_chip_advice()));
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

ImageFile read_image(const std::string &file, const DecodeOptions &options) {
    std::string name = file_name_text(file);
    std::vector<uint8_t> bytes;
    try {
        bytes = is_standard_stream(file) ? read_standard_input(image_size_limit(options))
                                         : read_image_file(file, options);
    } catch (const Error &e) {
        throw e.about(name);
    }
    return place_image(std::move(name), std::move(bytes), options);
}

DecodeResult decode_named_image(std::span<const uint8_t> image, const DecodeOptions &options,
                                const std::string &name) {
    try {
        return decode_image(image, options);
    } catch (const Error &e) {
        // Whatever stopped the decode (a size, a plug-in that does not load,
        // a dump folder) stopped it for this image.
        throw Error(name, e.what());
    }
}

void write_image(const std::filesystem::path &file, std::span<const uint8_t> bytes) {
    write_whole_file(file, bytes);
}

}  // namespace zubcal::tool
