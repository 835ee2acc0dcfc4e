/*
 * Reads a calibration image from disk and explains in words why a file cannot be one.
 * image_size_limit sets how much may be read, read_image_file or read_image_file_into opens and
 * reads the file within that limit, and image_in_file or place_image then finds the image inside
 * the bytes. The text functions share the file's size and first bytes to suggest what the user
 * might have meant. An empty string from image_file_problem means no objection; the reading
 * functions throw Error instead.
 */
#include "zub_cal_host/load/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "zub_cal_host/core/text_escape.h"

namespace zubcal {
namespace {

// Whole EEPROM chips are read out as powers of two from 8 KiB up.
bool is_chip_size(uint64_t size) {
    // A power of two has a single bit set, so subtracting one clears it: 8192 & 8191 is 0, while
    // 12288 & 12287 leaves 8192. Zero would pass that test too, but the lower bound shuts it out.
    return size >= 8 * 1024 && size <= kNamedPluginImageLimit && (size & (size - 1)) == 0;
}

// The first bytes of files that are often mistaken for an image.
struct Signature {
    std::string_view magic;
    const char *kind;
};
// The lengths come from the literals, so a signature must not contain a zero byte. The ELF literal
// is split because the E would otherwise be read as part of the hex escape. The longest signature
// here has 8 bytes, which is also how many read_image_file_into supplies; a longer one would never
// match there.
constexpr Signature kSignatures[] = {
    {"\xFF\xD8\xFF", "a JPEG picture"},
    {"\x89PNG\r\n\x1A\n", "a PNG picture"},
    {"PK\x03\x04", "a ZIP archive"},
    {"PK\x05\x06", "a ZIP archive"},
    {"\x7F"
     "ELF",
     "an ELF program or library"},
    {"%PDF-", "a PDF document"},
    {"\x1F\x8B", "a gzip archive"},
};

std::string bytes_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

const char *file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a directory";
    return "not a regular file";
}

}  // namespace

std::string size_distance_text(uint64_t size) {
    std::string text = std::to_string(size) + " bytes is the size of no image kind:";
    const char *separator = " ";
    for (const PluginInfo &info : kPluginKinds) {
        const bool shorter = size < info.imageSize;
        // Always takes the smaller from the larger, as the unsigned difference would wrap
        // otherwise. For a kind of 8192 bytes, a size of 8190 reads "2 bytes short of" and 8195
        // reads "3 bytes over".
        const uint64_t distance = shorter ? info.imageSize - size : size - info.imageSize;
        text += separator + bytes_text(distance) + (shorter ? " short of " : " over ") +
                kind_image_text(info);
        separator = ", ";
    }
    return text;
}

// Returns null when nothing matches, which includes a head that is empty or shorter than the
// signature.
const char *known_file_kind(std::span<const uint8_t> head) {
    const std::string_view start(reinterpret_cast<const char *>(head.data()), head.size());
    for (const auto &signature : kSignatures) {
        if (start.starts_with(signature.magic)) {
            return signature.kind;
        }
    }
    return nullptr;
}

std::string too_large_text(uint64_t size, size_t maxSize, std::span<const uint8_t> head,
                           ChoiceWords words) {
    // A limit below the one for named plug-ins means that the user has chosen nothing yet, so the
    // advice on how to choose is of use. At the higher limit the file is simply too large.
    if (maxSize < kNamedPluginImageLimit) {
        return unknown_size_text(size, head, words);
    }
    return std::to_string(size) + " bytes is more than any calibration image (at most " +
           std::to_string(maxSize) + ")";
}

// The most telling explanation goes first: a known signature settles the matter even if the size
// is that of a chip, and only then is a whole-chip dump suggested.
std::string unknown_size_text(uint64_t size, std::span<const uint8_t> head, ChoiceWords words) {
    if (const char *kind = known_file_kind(head)) {
        return size_distance_text(size) + "; it starts like " + kind + ", not a calibration image";
    }
    if (is_chip_size(size)) {
        return size_distance_text(size) + "; " + whole_chip_advice(words);
    }
    return size_distance_text(size) + "; name a plug-in with " + choice_text(kPluginChoice, words);
}

std::string whole_chip_advice(ChoiceWords words) {
    return "a whole-chip dump? give " + choice_text(kOffsetChoice, words) +
           " where the image starts (and " + plugin_kinds_choice_text(words) + ")";
}

// Any of these options allows a file larger than the known images: a named plug-in may have its
// own size, and an offset or length may pick an image out of a bigger dump.
size_t image_size_limit(const DecodeOptions &options) {
    if (options.pluginFile || options.kind || options.offset || options.length) {
        return kNamedPluginImageLimit;
    }
    return largest_image_size();
}

std::string image_file_problem(const std::filesystem::path &file, size_t maxSize,
                               ChoiceWords words) {
    struct stat st {};
    // stat follows symbolic links, so a link is judged by the file it points to.
    if (::stat(file.c_str(), &st) != 0) {
        return std::string("cannot read: ") + std::strerror(errno);
    }
    return image_file_problem(st, maxSize, {}, words);
}

std::string image_file_problem(const struct stat &st, size_t maxSize, std::span<const uint8_t> head,
                               ChoiceWords words) {
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<uint64_t>(st.st_size);
        return size > maxSize ? too_large_text(size, maxSize, head, words) : std::string();
    }
    if (S_ISDIR(st.st_mode)) {
        return "is a directory";
    }
    return std::string("is ") + file_kind(st.st_mode) + ", not an image file";
}

std::vector<uint8_t> read_image_file(const std::filesystem::path &file, size_t maxSize,
                                     ChoiceWords words) {
    const std::string name = file_name_text(file);
    // A regular file too large is judged once open, where its first bytes
    // can name what it is.
    struct stat st {};
    // Anything that is not a regular file is turned away before it is opened, as opening a device
    // can itself have effects.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Error(name, image_file_problem(file, maxSize, words));
    }
    std::vector<uint8_t> bytes;
    // The read may leave the buffer larger than the file, so it is cut to the count returned. The
    // call has finished by the time resize runs on the same vector.
    bytes.resize(read_image_file_into(file, name, maxSize, bytes, words));
    return bytes;
}

// Returns how many bytes were read. The buffer only ever grows, so a caller can reuse it for many
// files, but bytes past the returned count are leftovers.
size_t read_image_file_into(const std::filesystem::path &file, const std::string &name,
                            size_t maxSize, std::vector<uint8_t> &buffer, ChoiceWords words) {
    // O_NONBLOCK: should the file have been swapped for a FIFO since it was
    // looked at, opening it does not wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw Error(name, std::string("cannot read: ") + std::strerror(errno));
    }
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the checks apply to the very file that is
    // read.
    if (::fstat(fd, &st) != 0) {
        throw Error(name, std::string("cannot read: ") + std::strerror(errno));
    }
    // The first bytes are fetched only once there is a problem, and the text is then made again
    // with them. pread leaves the file position alone, and a failed read just gives an empty head.
    if (const std::string problem = image_file_problem(st, maxSize); !problem.empty()) {
        uint8_t head[8] = {};
        const ssize_t got = S_ISREG(st.st_mode) ? ::pread(fd, head, sizeof head, 0) : 0;
        throw Error(name,
                    image_file_problem(st, maxSize, {head, got > 0 ? size_t(got) : 0}, words));
    }
    // One byte more than allowed tells a file that grew meanwhile. A read of
    // a regular file that comes back short has met the file's end, so an
    // image takes one read.
    const size_t limit = maxSize + 1;
    const size_t expected = static_cast<size_t>(st.st_size) + 1;
    size_t done = 0;
    while (done < limit) {
        // Grows the buffer only when it is full. For a file of 10000 bytes and an empty buffer,
        // 10001 are asked for and 10000 come back, which ends the loop; a file that grows
        // meanwhile doubles the buffer up to the limit.
        if (std::min(buffer.size(), limit) == done) {
            buffer.resize(std::min(std::max({expected, done * 2, size_t{4096}}), limit));
        }
        const size_t asked = std::min(buffer.size(), limit) - done;
        const ssize_t n = ::read(fd, buffer.data() + done, asked);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Error(name, std::string("cannot read: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < asked) {
            break;
        }
    }
    // The size passed the check after opening, so going over the limit here means that the file
    // has grown since.
    if (done > maxSize) {
        throw Error(
            name, too_large_text(done, maxSize, {buffer.data(), std::min<size_t>(done, 8)}, words) +
                      " (it grew while being read)");
    }
    return done;
}

// Returns a view into file, not a copy, so the bytes must outlive it. A given length wins over the
// size of a given kind; with neither, the image runs from the offset to the end of the file.
std::span<const uint8_t> image_in_file(std::span<const uint8_t> file,
                                       const DecodeOptions &options) {
    if (!options.offset && !options.length) {
        return file;
    }
    const uint64_t size = file.size();
    const uint64_t offset = options.offset.value_or(0);
    const std::string within = "the file holds " + bytes_text(size);
    // Must come before size - offset, which would wrap for an offset past the end. An offset equal
    // to the size passes and leaves zero bytes.
    if (offset > size) {
        throw Error("offset " + std::to_string(offset) + " lies past the end (" + within + ")");
    }
    uint64_t length = size - offset;
    std::string what = "the image from offset " + std::to_string(offset);
    if (options.length) {
        length = *options.length;
        what += ", " + bytes_text(length) + " long,";
    } else if (options.kind) {
        const PluginInfo &info = plugin_info(*options.kind);
        length = info.imageSize;
        what = kind_image_text(info) + " from offset " + std::to_string(offset);
    } else if (!options.pluginFile && !plugin_for_image_size(length)) {
        // With no length, kind or plug-in file to go by, the rest of the file has to match a known
        // image size.
        throw Error("from offset " + std::to_string(offset) + " to the end, " +
                    size_distance_text(length) + "; give " +
                    choice_text(kLengthChoice, options.words) + ", or " +
                    plugin_kinds_choice_text(options.words));
    }
    // Compared with what is left, not as offset + length, because that sum can wrap: offset 100
    // with the largest 64-bit length would come to 99 and seem to fit.
    if (length > size - offset) {
        throw Error(what + " runs past the end (" + within + ")");
    }
    return file.subspan(offset, length);
}

PlacedImage place_image(std::string name, std::vector<uint8_t> bytes,
                        const DecodeOptions &options) {
    PlacedImage placed{std::move(name), std::move(bytes)};
    try {
        const auto image = image_in_file(placed.bytes, options);
        // The place is kept as an offset and a length, not as a span, so it does not depend on
        // where the vector's storage lies.
        placed.offset = static_cast<size_t>(image.data() - placed.bytes.data());
        placed.length = image.size();
    } catch (const Error &e) {
        // The place of the image within the file is not told by name.
        throw e.about(placed.name);
    }
    return placed;
}

}  // namespace zubcal
