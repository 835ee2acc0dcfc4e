// libFuzzer target for the Linux property-file reader that stands in for the
// device's property store (platform/linux/). An input is a key (the bytes
// before the first NUL) and a file's whole contents (the rest); the value the
// reader returns must be the one a plain reading of the file's rules gives:
//
//   lines end at '\n' (the last may lack it); blanks and tabs before a key
//   are skipped; a line whose first other character is '#' is a comment; a
//   line sets the key when the text before its first '=' is the key; the
//   value is the rest of the line, cut to kPropertyValueMax - 1 bytes, less
//   one final '\r'; the last line that sets the key wins; no such line
//   gives the default. The caller sees the value as a C string.
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform_services.h"

namespace {

constexpr size_t kValueRoom = kPropertyValueMax - 1;
constexpr char kDefault[] = "unset";

std::string reference_value(std::string_view key, std::string_view file) {
    std::optional<std::string> found;
    size_t start = 0;
    while (start < file.size()) {
        size_t end = file.find('\n', start);
        if (end == std::string_view::npos) end = file.size();
        std::string_view line = file.substr(start, end - start);
        start = end + 1;

        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        if (line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || line.substr(0, equals) != key) continue;

        std::string value(line.substr(equals + 1, kValueRoom));
        if (!value.empty() && value.back() == '\r') value.pop_back();
        found = value;
    }
    const std::string value = found ? *found : std::string(kDefault);
    return value.substr(0, value.find('\0'));
}

// The property file lives in memory; the reader opens it by its path, afresh
// at every call, as it opens a real one.
int property_file() {
    static const int fd = [] {
        const int memfd = memfd_create("zub_cal_properties", MFD_CLOEXEC);
        if (memfd < 0) {
            perror("memfd_create");
            abort();
        }
        const std::string path = "/proc/self/fd/" + std::to_string(memfd);
        setenv("ZUB_CAL_PROPERTIES", path.c_str(), 1);
        return memfd;
    }();
    return fd;
}

void write_file(std::string_view contents) {
    const int fd = property_file();
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, contents.data(), contents.size(), 0) != static_cast<ssize_t>(contents.size())) {
        perror("writing the property file");
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view key = input.substr(0, nul);
    const std::string_view contents =
        nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    // The key in a heap block of its exact size, so that a read past its
    // terminator is a finding.
    const std::unique_ptr<char[]> keyBlock(new char[key.size() + 1]);
    memcpy(keyBlock.get(), key.data(), key.size());
    keyBlock[key.size()] = '\0';
    write_file(contents);

    char value[kPropertyValueMax];
    const int length = platform_property_get(keyBlock.get(), value, kDefault);

    const std::string expected = reference_value(key, contents);
    if (static_cast<size_t>(length) != strlen(value) || expected != value) {
        fprintf(stderr, "property reader: got \"%s\" (length %d), a plain reading gives \"%s\"\n",
                value, length, expected.c_str());
        abort();
    }
    return 0;
}
