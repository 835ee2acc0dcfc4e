// Whole writes and reads on a file descriptor (a pipe, a socket, a memory
// file), and one message over it as WireWriter frames a text: its length,
// then its bytes. Each is false when the other side is gone or the call
// fails; an interrupted call is made again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zubcal {

// On a socket, no SIGPIPE when the other side is gone: a caller's own
// handler (the tool ends its run on it) must not see a child's death.
bool write_all(int fd, std::string_view bytes);
bool read_all(int fd, char *data, size_t size);

bool write_message(int fd, std::string_view message);
bool read_message(int fd, std::string &message);

}  // namespace zubcal
