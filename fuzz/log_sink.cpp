// The fuzz targets' own __android_log_print. The executable exports it, so a
// plug-in loaded into the fuzzer binds its log calls here instead of to
// liblog: every line is still formatted (the sanitizers check each argument
// the format reads) and checked for its form, but nothing is written, which
// keeps the plug-ins' output away from the terminal and a system call off
// every line. With ZUB_CAL_FUZZ_LOG set (replaying a finding), each line is
// printed to standard error as well.
#include <android/log.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin_fuzzer.h"

namespace {

// "function:line " with a snake_case name and a decimal line.
bool has_line_prefix(const char *text) {
    const char *p = text;
    while (std::islower(static_cast<unsigned char>(*p)) ||
           std::isdigit(static_cast<unsigned char>(*p)) || *p == '_') {
        ++p;
    }
    if (p == text || *p != ':') {
        return false;
    }
    const char *digits = ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p != digits && *p == ' ';
}

}  // namespace

extern "C" int __android_log_print(int priority, const char *tag, const char *format, ...) {
    using zubcal::fuzz::require;
    require(priority == ANDROID_LOG_INFO || priority == ANDROID_LOG_WARN ||
                priority == ANDROID_LOG_ERROR,
            "a line logged at priority ", priority);
    require(tag != nullptr && std::strcmp(tag, "ZUB_CAL") == 0, "a line logged under another tag");
    require(std::strncmp(format, "%s:%d ", 6) == 0,
            "a format without the \"%s:%d \" prefix: ", format);
    char text[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    require(length >= 0 && has_line_prefix(text), "a line without its routine and line: ", text);
    static const bool echo = std::getenv("ZUB_CAL_FUZZ_LOG") != nullptr;
    if (echo) {
        std::fprintf(stderr, "%s %d %s\n", tag, priority, text);
    }
    return length;
}
