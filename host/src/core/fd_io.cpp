/*
 * Sends and receives whole runs of bytes, and messages with a 32-bit length in front, over a file
 * descriptor. The message functions go through the two loops, which finish partial transfers, so
 * true means that everything was moved.
 */
#include <sys/socket.h>
#include <unistd.h>
#include <zub_cal_host/core/fd_io.h>
#include <zub_cal_host/core/wire.h>

#include <cerrno>
#include <cstdint>

namespace zubcal {

bool write_all(int fd, std::string_view bytes) {
    bool socket = true;
    while (!bytes.empty()) {
        ssize_t n = -1;
        if (socket) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A pipe or
            // file answers ENOTSOCK, and the rest of the call then uses write.
            n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                socket = false;
                continue;
            }
        } else {
            n = ::write(fd, bytes.data(), bytes.size());
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool read_all(int fd, char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // End of file, 0, is a failure too: bytes were still due.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_message(int fd, std::string_view message) {
    std::string framed;
    framed.reserve(sizeof(uint32_t) + message.size());
    WireWriter(framed).put(message);
    return write_all(fd, framed);
}

bool read_message(int fd, std::string &message) {
    uint32_t length = 0;
    if (!read_all(fd, reinterpret_cast<char *>(&length), sizeof length)) return false;
    message.resize(length);
    return read_all(fd, message.data(), length);
}

}  // namespace zubcal
