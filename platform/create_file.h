// Creating a device file for writing, shared by every platform's services.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

// Creates `path` or empties it, open for writing, as fopen(path, "wb") does
// (creation mode 0666, so the process's umask applies), except that a
// symbolic link in place of the file is refused: a link planted under a
// dump name must not let a dump truncate, fill or re-mode the file it names.
// Returns nullptr when the file cannot be opened.
inline FILE *create_file_for_writing(const char *path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}
