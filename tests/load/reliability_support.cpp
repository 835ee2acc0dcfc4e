/*
 * Builds images that decode cleanly, runs a plug-in's manufacturing decode on them and carries the
 * outcome between processes as text. Work passed to run_in_child may first make a directory
 * read-only, then returns a serialized outcome, which the parent reads from a pipe and parses
 * back. Records travel as raw bytes in hex, which works because both processes share one binary
 * and layout. The remaining helpers turn log lines into comparable strings and name each kind's
 * dump routine and files.
 */
#include "reliability_support.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/guarded_image.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace zubcal::test {
namespace {

// Writes the object's bytes in memory order, padding included: 0x5A gives '5' from the high half
// and 'a' (10) from the low. T must be trivially copyable, as from_hex rebuilds it by overwriting
// those bytes.
template <class T>
std::string hex_of(const T &value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto *b = reinterpret_cast<const uint8_t *>(&value);
    std::string out;
    for (size_t i = 0; i < sizeof value; ++i) {
        out += kDigits[b[i] >> 4];
        out += kDigits[b[i] & 15];
    }
    return out;
}

template <class T>
void from_hex(const std::string &hex, T &value) {
    if (hex.size() != 2 * sizeof value) {
        throw std::runtime_error("bad record in a child's report");
    }
    auto *b = reinterpret_cast<uint8_t *>(&value);
    for (size_t i = 0; i < sizeof value; ++i) {
        b[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
}

// Messages may end in a newline of their own (the CRC line does).
std::string escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        // Doubling the backslash lets a literal backslash followed by n come back as two
        // characters, not as a newline. Tabs pass through, since the message is the last field of
        // its line.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            // The condition moves i onto the escaped character before either branch is evaluated.
            // A lone backslash at the very end fails the bound above and is kept.
            out += s[++i] == 'n' ? '\n' : s[i];
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> good_image(PluginKind kind) {
    // The EEPROM image holds values of its own, apart from the example's,
    // and PDAF maps far smaller than their blocks.
    if (kind != PluginKind::Dw9763S5k3l6) return kind_ops(kind).image.goodImage();
    DwImageBuilder b;
    const std::array<uint8_t, kDwSerialLength> serial{0x10, 0x32, 0x54, 0x76, 0x98, 0xba,
                                                      0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67,
                                                      0x89, 0xab, 0xcd, 0xef};
    b.setTableRevision(0x21)
        .setPartNumber("3L6A0042")
        .setActuatorId(0x32)
        .setLensId(0x60)
        .setIntegrator("QT")
        .setFactoryId("TW")
        .setManufactureLine(9)
        .setManufactureDate(25, 1, 31)
        .setSerialNumber(serial)
        .setAfInfinity(100)
        .setAfMacro(400)
        .setWbLimits({50, 50, 30, 30})
        .setWbGolden({0x2000, 0x2800, 0x4000})
        .setWbUnit({0x2100, 0x2666, 0x4010})
        .setGainMapSize(4, 3)
        .setDccMapSize(2, 2)
        .seal();
    return b.image();
}

MnfOutcome run_mnf(PluginKind kind, const std::vector<uint8_t> &image) {
    Plugin plugin = Plugin::load(kind);
    const EEPROMLibraryAPIs t = plugin.apis();
    const GuardedImage guarded(image);
    MnfOutcome o;
    // The same fill in every run makes bytes the decoder leaves alone match when two records are
    // compared with memcmp.
    std::memset(&o.record, 0x5A, sizeof o.record);
    o.lines = capture_log([&] { t.format_mnf_data(guarded.data(), guarded.size(), &o.record); });
    LogSilencer quiet;
    t.get_cal_status(&o.status);
    return o;
}

std::string serialize(const MnfOutcome &o) {
    std::ostringstream out;
    out << hex_of(o.record) << "\n" << hex_of(o.status) << "\n";
    for (const auto &l : o.lines) {
        out << l.priority << "\t" << l.function << "\t" << l.sourceLine << "\t" << escape(l.message)
            << "\n";
    }
    return out.str();
}

MnfOutcome deserialize(const std::string &text) {
    std::istringstream in(text);
    MnfOutcome o;
    std::string line;
    std::getline(in, line);
    from_hex(line, o.record);
    std::getline(in, line);
    from_hex(line, o.status);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LogLine l;
        std::string priority, sourceLine;
        std::getline(fields, priority, '\t');
        std::getline(fields, l.function, '\t');
        std::getline(fields, sourceLine, '\t');
        // Takes the rest of the line, tabs included. Unescaping waits until the line is split, or
        // a restored newline would cut the message short.
        std::getline(fields, l.message);
        l.message = unescape(l.message);
        l.priority = std::stoi(priority);
        l.sourceLine = std::stoi(sourceLine);
        o.lines.push_back(l);
    }
    return o;
}

std::optional<std::string> run_in_child(const std::function<std::string()> &work) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string report;
        // An exception must not unwind into the caller's code, which would then run in both
        // processes. Its text becomes an ordinary report, so the parent gets "error ..." and not
        // nullopt.
        try {
            report = work();
        } catch (const std::exception &e) {
            report = std::string("error ") + e.what();
        }
        size_t done = 0;
        while (done < report.size()) {
            // A write may take fewer bytes than asked: if 65536 of 70000 go through, the next pass
            // offers the remaining 4464.
            const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    // End of file comes only once every write end is closed, the parent's own included. Waiting
    // for the child before reading could deadlock, as a report larger than the pipe's buffer
    // blocks its write.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal yields nullopt even if part of a report arrived.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return report;
}

// Changes the calling process for good, so it belongs inside run_in_child's work. The forked child
// also has a single thread, which CLONE_NEWUSER demands.
std::string remount_read_only(const std::string &dir) {
    // A user namespace grants the mount rights to a caller that lacks them.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("no private mount namespace: ") + std::strerror(errno);
    }
    // Keep the mounts below from reaching the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    // The directory must be a mount point before it can be remounted, and a plain bind ignores
    // MS_RDONLY, hence two steps.
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::string("cannot bind the dump directory: ") + std::strerror(errno);
    }
    if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        return std::string("cannot make the bind read-only: ") + std::strerror(errno);
    }
    return {};
}

std::vector<std::string> summary(const std::vector<LogLine> &lines) {
    std::vector<std::string> out;
    for (const auto &l : lines) {
        // The source line number is left out, so entries that differ only there compare equal.
        out.push_back(std::string(1, priority_letter(l.priority)) + " " + l.function + " " +
                      l.message);
    }
    return out;
}

std::vector<LogLine> only(const std::vector<LogLine> &lines, const std::string &function) {
    std::vector<LogLine> out;
    for (const auto &l : lines) {
        if (l.function == function) out.push_back(l);
    }
    return out;
}

std::vector<LogLine> without(const std::vector<LogLine> &lines, const std::string &function) {
    std::vector<LogLine> out;
    for (const auto &l : lines) {
        if (l.function != function) out.push_back(l);
    }
    return out;
}

const char *dump_routine(PluginKind kind) {
    // Dropping the length means callers rely on the name being null-terminated and outliving this
    // call.
    return routine_name(kind_ops(kind).log, LogRole::Dump).data();
}

std::vector<std::string> debug_dump_files(PluginKind kind) {
    // The files each plug-in's dump writes, in the kinds table's order.
    constexpr auto kDumpFiles = std::to_array<std::array<std::string_view, 2>>({
        {"zub_dw9763_s5k3l6_cali_dump.bin", "serial_number_main.bin"},
        {"zub_s5k4h7_otp_cali_dump.bin"},
    });
    static_assert(kDumpFiles.size() == kPluginKindCount, "a kind's dump files");
    std::vector<std::string> files;
    for (const std::string_view file : kDumpFiles[static_cast<size_t>(kind)]) {
        // A row with one name leaves its second slot an empty view, which is dropped here.
        if (!file.empty()) files.emplace_back(file);
    }
    return files;
}

}  // namespace zubcal::test
