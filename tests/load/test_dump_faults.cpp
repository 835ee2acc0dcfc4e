// Dump files that cannot be written, or written only in part: the
// manufacturing decoders of both plug-ins (debug mode on) must not crash,
// their dump routine must log its start, the open failure or the write, and
// its end, and the record and status must be those of a decode into a
// working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <zub_cal_host/kinds/kind_ops.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plugin_sandbox.h"
#include "reliability_support.h"

namespace {

namespace fs = std::filesystem;
using zubcal::PluginKind;
using zubcal::test::MnfOutcome;
using zubcal::test::Sandbox;

enum class Fault { DirectoryMissing, DirectoryIsFile, ReadOnly, DeviceFull, SymlinkPlanted };

struct Case {
    PluginKind kind;
    Fault fault;
};

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    static const char *const kFaults[] = {"DirectoryMissing", "DirectoryIsFile", "ReadOnly",
                                          "DeviceFull", "SymlinkPlanted"};
    return std::string(zubcal::plugin_info(info.param.kind).shortName) + "_" +
           kFaults[static_cast<int>(info.param.fault)];
}

// The lines each dump logs: start, then the open failure or the write, then end.
std::vector<std::string> expected_dump_lines(PluginKind kind, bool opens) {
    const std::string routine = zubcal::test::dump_routine(kind);
    // The dw plug-in's start line has a space of its own before the text.
    constexpr auto kStarts =
        std::to_array<std::string_view>({" start writing file", "start writing file"});
    static_assert(kStarts.size() == zubcal::kPluginKindCount, "a kind's dump start line");
    const std::string start(kStarts[static_cast<size_t>(kind)]);
    std::vector<std::string> lines;
    for (const auto &file : zubcal::test::debug_dump_files(kind)) {
        const std::string path = "/data/vendor/camera/" + file;
        lines.push_back("I " + routine + " " + start);
        lines.push_back(opens ? "I " + routine + "  Writing to " + path
                              : "E " + routine + " Cannot open file name: " + path);
        lines.push_back("I " + routine + "  end writing file");
    }
    return lines;
}

class DumpFault : public ::testing::TestWithParam<Case> {};

TEST_P(DumpFault, DecodesAsWithAWorkingDirectory) {
    // Plain names rather than a structured binding: a lambda below captures
    // the kind, which clang does not allow for bindings.
    const PluginKind kind = GetParam().kind;
    const Fault fault = GetParam().fault;
    const auto image = zubcal::test::good_image(kind);
    Sandbox sandbox;
    sandbox.setDebugProperty("1");

    const MnfOutcome working = zubcal::test::run_mnf(kind, image);
    ASSERT_EQ(working.status.mnfStatus, OK);
    ASSERT_EQ(
        zubcal::test::summary(zubcal::test::only(working.lines, zubcal::test::dump_routine(kind))),
        expected_dump_lines(kind, true));

    const fs::path dir = sandbox.dumpDir();
    fs::remove_all(dir);
    MnfOutcome faulty;
    switch (fault) {
        case Fault::DirectoryMissing:
            faulty = zubcal::test::run_mnf(kind, image);
            break;
        case Fault::DirectoryIsFile:
            std::ofstream(dir) << "not a directory";
            faulty = zubcal::test::run_mnf(kind, image);
            break;
        case Fault::DeviceFull:
            // A node of the kernel's full device of our own, so that the
            // mode the dump sets lands on it and not on /dev/full.
            fs::create_directories(dir);
            for (const auto &file : zubcal::test::debug_dump_files(kind)) {
                const auto path = dir / file;
                if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
                    GTEST_SKIP() << "cannot create a full-device node: " << std::strerror(errno);
                }
            }
            faulty = zubcal::test::run_mnf(kind, image);
            break;
        case Fault::SymlinkPlanted: {
            // Each dump name links to a file of its own outside the dump
            // directory, as a process that may write there could plant it:
            // the dump must refuse the link, not truncate, fill or chmod
            // what it points to.
            const std::string kTargetText = "not a dump";
            fs::create_directories(dir);
            for (const auto &file : zubcal::test::debug_dump_files(kind)) {
                const fs::path target = sandbox.root() / ("target_" + file);
                std::ofstream(target) << kTargetText;
                fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
                fs::create_symlink(target, dir / file);
            }
            faulty = zubcal::test::run_mnf(kind, image);
            for (const auto &file : zubcal::test::debug_dump_files(kind)) {
                SCOPED_TRACE(file);
                const fs::path target = sandbox.root() / ("target_" + file);
                EXPECT_TRUE(fs::is_symlink(dir / file));
                const auto bytes = zubcal::test::read_bytes(target);
                EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == kTargetText)
                    << "the link's target was written (" << bytes.size() << " bytes)";
                EXPECT_EQ(fs::status(target).permissions(),
                          fs::perms::owner_read | fs::perms::owner_write);
            }
            break;
        }
        case Fault::ReadOnly: {
            fs::create_directories(dir);
            const auto report = zubcal::test::run_in_child([&]() -> std::string {
                const std::string why = zubcal::test::remount_read_only(dir.string());
                if (!why.empty()) {
                    return "skip " + why;
                }
                return "ok\n" + zubcal::test::serialize(zubcal::test::run_mnf(kind, image));
            });
            ASSERT_TRUE(report.has_value()) << "the decode in the child process did not finish";
            if (report->rfind("skip ", 0) == 0) {
                GTEST_SKIP() << report->substr(5);
            }
            ASSERT_EQ(report->rfind("ok\n", 0), 0u) << *report;
            faulty = zubcal::test::deserialize(report->substr(3));
            ASSERT_TRUE(fs::is_empty(dir)) << "a file appeared on the read-only file system";
            break;
        }
    }

    const bool opens = fault == Fault::DeviceFull;
    EXPECT_EQ(
        zubcal::test::summary(zubcal::test::only(faulty.lines, zubcal::test::dump_routine(kind))),
        expected_dump_lines(kind, opens));
    EXPECT_EQ(zubcal::test::summary(
                  zubcal::test::without(faulty.lines, zubcal::test::dump_routine(kind))),
              zubcal::test::summary(
                  zubcal::test::without(working.lines, zubcal::test::dump_routine(kind))));
    EXPECT_EQ(std::memcmp(&faulty.record, &working.record, sizeof(MnfData)), 0);
    EXPECT_EQ(std::memcmp(&faulty.status, &working.status, sizeof(CalStatus)), 0);
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (auto kind : zubcal::kAllPluginKinds) {
        for (auto fault : {Fault::DirectoryMissing, Fault::DirectoryIsFile, Fault::ReadOnly,
                           Fault::DeviceFull, Fault::SymlinkPlanted}) {
            cases.push_back({kind, fault});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, DumpFault, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
