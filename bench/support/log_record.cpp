/*
 * Log calls are turned into data and back into calls. While a recording is open, the
 * __android_log_print at the end has read_args split each call into typed arguments and appends it
 * to gCalls, from which LogRecording::calls hands the list over. For the way back, log_replay_for
 * uses the argument classes to pick a template instance that passes the values on with their C
 * types. Recording state is held in plain globals, so the code needs one recording at a time, with
 * log calls from one thread while it is open.
 */
#include "log_record.h"

#include <android/log.h>

#include <cstdarg>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace zubcal::bench {
namespace {

// Raised by the LogRecording constructor and lowered by calls() or the destructor. While it is
// false, log calls are only forwarded.
bool gRecording = false;
std::vector<LogCall> gCalls;
// A format the recorder could not read. Kept rather than thrown, since the
// call comes from a plug-in built without exceptions.
std::string gError;

// Reads the arguments of `format` from `args` by their conversions.
std::vector<LogArg> read_args(const char *format, va_list args) {
    std::vector<LogArg> out;
    const std::string_view f(format);
    size_t i = 0;
    // Serves %d and its kin as well as a '*' width or precision. Types narrower than int arrive
    // promoted, so %hhx reads an int too. An unsigned 3000000000 is kept as -1294967296, and the
    // replay passes the same 32 bits again.
    auto take_int = [&] {
        LogArg a;
        a.kind = 'i';
        a.integer = va_arg(args, int);
        out.push_back(std::move(a));
    };
    // Follows the printf order: flags, width, precision, length, conversion. "%s:%d %-8.3f" gives
    // the classes s, i and f; the 8 and the 3 are part of the format and take no argument.
    while (i < f.size()) {
        if (f[i++] != '%') {
            continue;
        }
        if (i < f.size() && f[i] == '%') {
            ++i;
            continue;
        }
        while (i < f.size() && std::string_view("-+ #0'").find(f[i]) != std::string_view::npos) {
            ++i;
        }
        // A '*' takes an int from the list ahead of the value itself. Skipping it would shift
        // every later argument, so "%*d" yields two entries.
        if (i < f.size() && f[i] == '*') {
            take_int();
            ++i;
        }
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
            ++i;
        }
        if (i < f.size() && f[i] == '.') {
            ++i;
            if (i < f.size() && f[i] == '*') {
                take_int();
                ++i;
            }
            while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                ++i;
            }
        }
        // Set by a length that is read as 64 bits, which holds where long and size_t are that
        // wide. h and hh leave it false because of the promotion to int.
        bool wide = false;
        while (i < f.size() && std::string_view("hlzjtqL").find(f[i]) != std::string_view::npos) {
            if (f[i] == 'L') {
                throw std::runtime_error("long double in log format: " + std::string(f));
            }
            wide = wide || f[i] == 'l' || f[i] == 'z' || f[i] == 'j' || f[i] == 't' || f[i] == 'q';
            ++i;
        }
        // Reached by a format such as "100%", where nothing follows the percent sign.
        if (i >= f.size()) {
            throw std::runtime_error("log format ends in a conversion: " + std::string(f));
        }
        const char conversion = f[i++];
        LogArg a;
        switch (conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'c':
                if (!wide) {
                    take_int();
                    // Goes on with the outer loop, past the push_back below, because take_int has
                    // already stored the argument.
                    continue;
                }
                a.kind = 'z';
                a.integer = va_arg(args, long long);
                break;
            case 'p':
                a.kind = 'z';
                a.integer =
                    static_cast<long long>(reinterpret_cast<intptr_t>(va_arg(args, void *)));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                a.kind = 'f';
                a.real = va_arg(args, double);
                break;
            case 's': {
                a.kind = 's';
                // The text is copied now, since the caller's pointer need not stay valid until the
                // replay. A null pointer is stored as the word "(null)".
                const char *text = va_arg(args, const char *);
                a.text = text != nullptr ? text : "(null)";
                break;
            }
            default:
                // The width of an unknown conversion's argument is unknown as well, so nothing
                // behind it in the list could be read.
                throw std::runtime_error("unsupported conversion in log format: " + std::string(f));
        }
        out.push_back(std::move(a));
    }
    return out;
}

// A variadic call passes exactly the type it is given, so each class needs its own return type; if
// constexpr lets one template have four. The text pointer stays valid as long as the LogCall does.
template <char Kind>
auto arg_of(const LogArg &a) {
    if constexpr (Kind == 'i') {
        return static_cast<int>(a.integer);
    } else if constexpr (Kind == 'z') {
        return a.integer;
    } else if constexpr (Kind == 'f') {
        return a.real;
    } else {
        return a.text.c_str();
    }
}

template <char... Kinds, size_t... I>
int replay_with(const LogCall &c, std::index_sequence<I...>) {
    return __android_log_print(c.priority, c.tag.c_str(), c.format.c_str(),
                               arg_of<Kinds>(c.args[I])...);
}

template <char... Kinds>
int replay(const LogCall &c) {
    // index_sequence_for counts types, not characters, so each kind is wrapped in a type.
    return replay_with<Kinds...>(c,
                                 std::index_sequence_for<std::integral_constant<char, Kinds>...>{});
}

// Every line starts with the routine's name and source line ("si"); the
// rest are the argument lists the plug-ins' messages use.
const std::pair<std::string_view, LogReplayFn> kReplays[] = {
    {"si", replay<'s', 'i'>},
    {"sii", replay<'s', 'i', 'i'>},
    {"siii", replay<'s', 'i', 'i', 'i'>},
    {"siiii", replay<'s', 'i', 'i', 'i', 'i'>},
    {"siiiii", replay<'s', 'i', 'i', 'i', 'i', 'i'>},
    {"siiiiii", replay<'s', 'i', 'i', 'i', 'i', 'i', 'i'>},
    {"siiiiiii", replay<'s', 'i', 'i', 'i', 'i', 'i', 'i', 'i'>},
    {"siiiiiiii", replay<'s', 'i', 'i', 'i', 'i', 'i', 'i', 'i', 'i'>},
    {"siiz", replay<'s', 'i', 'i', 'z'>},
    {"sis", replay<'s', 'i', 's'>},
    {"siss", replay<'s', 'i', 's', 's'>},
    {"sissssssss", replay<'s', 'i', 's', 's', 's', 's', 's', 's', 's', 's'>},
    {"sif", replay<'s', 'i', 'f'>},
    {"siff", replay<'s', 'i', 'f', 'f'>},
    {"sifff", replay<'s', 'i', 'f', 'f', 'f'>},
    {"siffff", replay<'s', 'i', 'f', 'f', 'f', 'f'>},
};

}  // namespace

std::string LogCall::signature() const {
    std::string s;
    for (const auto &a : args) {
        s += a.kind;
    }
    return s;
}

// Empty when there is no argument or the first is not text, so such a line is not taken for a CRC
// line.
std::string LogCall::function() const {
    return !args.empty() && args[0].kind == 's' ? args[0].text : std::string();
}

// The match is exact, in number and in class. A message with a new argument list needs its own row
// in kReplays before it can be replayed.
LogReplayFn log_replay_for(const LogCall &call) {
    const std::string signature = call.signature();
    for (const auto &[s, fn] : kReplays) {
        if (s == signature) {
            return fn;
        }
    }
    throw std::runtime_error("no replay for log arguments \"" + signature + "\" of format \"" +
                             call.format + "\"");
}

namespace {

void drop_line(const __android_logger_data *, const char *) {}

}  // namespace

DiscardedLog::DiscardedLog() { __android_log_set_logger(drop_line); }

// Sets the stderr logger, not the one active before, so these objects do not nest.
DiscardedLog::~DiscardedLog() { __android_log_set_logger(__android_log_stderr_logger); }

LogRecording::LogRecording() {
    gCalls.clear();
    gError.clear();
    gRecording = true;
}

// Also closes the recording when the recorded code throws and calls() is never reached.
LogRecording::~LogRecording() { gRecording = false; }

// An error wins over the calls, since the unreadable call is missing from the list. Either way the
// exchange leaves the returned or thrown value's global empty.
std::vector<LogCall> LogRecording::calls() {
    gRecording = false;
    if (!gError.empty()) {
        throw std::runtime_error(std::exchange(gError, {}));
    }
    return std::exchange(gCalls, {});
}

}  // namespace zubcal::bench

// The process's own definition, found before liblog's by every loaded
// plug-in: keeps the call when a recording is open, then hands it on.
extern "C" __attribute__((visibility("default"))) int __android_log_print(int priority,
                                                                          const char *tag,
                                                                          const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (zubcal::bench::gRecording) {
        va_list copy;
        // Reading arguments uses up a va_list, and the original is still needed for the forwarding
        // below.
        va_copy(copy, args);
        zubcal::bench::LogCall call;
        call.priority = priority;
        call.tag = tag != nullptr ? tag : "";
        call.format = format;
        try {
            call.args = zubcal::bench::read_args(format, copy);
            zubcal::bench::gCalls.push_back(std::move(call));
        } catch (const std::exception &e) {
            zubcal::bench::gError = e.what();
        }
        va_end(copy);
    }
    // Forwards through the va_list variant, as __android_log_print would land in this function
    // again.
    const int written = __android_log_vprint(priority, tag, format, args);
    va_end(args);
    return written;
}
