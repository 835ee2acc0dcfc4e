// zubcal seal destroys nothing: a file the user may not write is refused,
// owner and mode are kept, a link's target is sealed through the link, a
// reference that did not match is told, and a file whose references all
// match is left untouched.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/core/crc16.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "plugin_sandbox.h"
#include "zubcal_runner.h"

namespace {

namespace fs = std::filesystem;
using zubcal::DwBlockId;
using zubcal::DwImageBuilder;
using zubcal::test::read_bytes;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

std::string hex16(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v);
    return text;
}

// dw_good with its lens-shading data changed under an unchanged reference.
std::vector<uint8_t> lsc_flipped() {
    auto bytes = read_bytes(sample_image("dw_good"));
    bytes[zubcal::dw_block_info(DwBlockId::Lsc).first + 10] ^= 0x01;
    return bytes;
}

// dw_good with its white-balance reference stored as CRC-16/ARC, the
// reflected reading the decoders accept too.
std::vector<uint8_t> wb_reference_as_arc() {
    auto bytes = read_bytes(sample_image("dw_good"));
    const auto &wb = zubcal::dw_block_info(DwBlockId::Wb);
    const uint16_t arc = zubcal::crc16_arc(std::span(bytes).subspan(wb.first, wb.length));
    bytes[wb.reference] = static_cast<uint8_t>(arc >> 8);
    bytes[wb.reference + 1] = static_cast<uint8_t>(arc & 0xff);
    return bytes;
}

std::string lsc_mismatch_line(const std::string &file, const std::string &ending) {
    const DwImageBuilder b(lsc_flipped());
    return file + ": lsc: reference " + hex16(b.storedReference(DwBlockId::Lsc)) + ending +
           hex16(b.blockCrc(DwBlockId::Lsc)) +
           (ending.starts_with(" did") ? "); rewritten\n" : ")\n");
}

struct stat stat_of(const fs::path &file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st;
}

// Seals `dir/image.bin` (a broken image unless said otherwise) as the case
// arranges it and checks what became of it.
struct SealCase {
    const char *name;
    std::vector<uint8_t> image;
    std::vector<std::string> extraArgs;
    int exitCode;
    std::function<std::string(const fs::path &dir)> err;  // exact standard error
    bool changes;                                         // the image file's bytes change
};

void PrintTo(const SealCase &c, std::ostream *os) { *os << c.name; }

class Seal : public ::testing::TestWithParam<SealCase> {};

TEST_P(Seal, ToldAndWrittenAsItShould) {
    const SealCase &c = GetParam();
    zubcal::test::TempDir tmp;
    const auto file = tmp / "image.bin";
    zubcal::test::write_file(file, c.image);
    // A time in the past shows whether the file was written at all.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, past);
    std::vector<std::string> args{"seal", file.string()};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const auto run = run_zubcal(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, c.err(tmp.path()));
    EXPECT_EQ(read_bytes(file) != c.image, c.changes);
    EXPECT_EQ(fs::last_write_time(file) != past, c.changes);
    if (c.changes) {
        EXPECT_EQ(run_zubcal({"verify", file.string()}).exitCode, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Zubcal, Seal,
                         ::testing::Values(SealCase{"corrupted_reference_rewritten",
                                                    lsc_flipped(),
                                                    {},
                                                    1,
                                                    [](const fs::path &dir) {
                                                        return lsc_mismatch_line(
                                                            (dir / "image.bin").string(),
                                                            " did not match the data (");
                                                    },
                                                    true},
                                           SealCase{"check_tells_and_writes_nothing",
                                                    lsc_flipped(),
                                                    {"--check"},
                                                    1,
                                                    [](const fs::path &dir) {
                                                        return lsc_mismatch_line(
                                                            (dir / "image.bin").string(),
                                                            " does not match the data (");
                                                    },
                                                    false},
                                           SealCase{"arc_reference_kept_not_rewritten",
                                                    wb_reference_as_arc(),
                                                    {},
                                                    0,
                                                    [](const fs::path &) { return std::string(); },
                                                    false},
                                           SealCase{"every_reference_matches_not_rewritten",
                                                    read_bytes(sample_image("dw_good")),
                                                    {},
                                                    0,
                                                    [](const fs::path &) { return std::string(); },
                                                    false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Through a symbolic link the file it names is sealed, in its own folder;
// the link stays a link.
TEST(SealFiles, ALinkIsFollowedToItsTarget) {
    zubcal::test::TempDir tmp;
    fs::create_directories(tmp / "store");
    zubcal::test::write_file(tmp / "store/module.bin", lsc_flipped());
    fs::create_symlink("store/module.bin", tmp / "current.bin");
    const auto run = run_zubcal({"seal", (tmp / "current.bin").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(fs::is_symlink(tmp / "current.bin"));
    EXPECT_EQ(fs::read_symlink(tmp / "current.bin"), "store/module.bin");
    EXPECT_EQ(run_zubcal({"verify", (tmp / "store/module.bin").string()}).exitCode, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
}

// A file the user may not write is refused, untouched, even in a folder the
// user may write (replacing it there would be possible): as cp refuses it.
// Run as "nobody" when the tests run as root, for whom no mode holds.
TEST(SealFiles, AFileTheUserMayNotWriteIsRefused) {
    if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr) {
        GTEST_SKIP() << "running as root with no user 'nobody' to drop to";
    }
    zubcal::test::TempDir tmp;
    fs::permissions(tmp.path(), fs::perms::all);  // anyone may write the folder
    const auto file = tmp / "protected.bin";
    zubcal::test::write_file(file, lsc_flipped());
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const struct stat before = stat_of(file);
    zubcal::test::RunOptions how;
    how.unprivileged = true;
    const auto run = run_zubcal({"seal", file.string()}, {}, how);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err, "zubcal: " + file.string() + ": cannot write: Permission denied\n");
    EXPECT_EQ(read_bytes(file), lsc_flipped());
    const struct stat after = stat_of(file);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

// A sealed file keeps its mode, and its owner when root seals another
// user's file.
TEST(SealFiles, OwnerAndModeAreKept) {
    zubcal::test::TempDir tmp;
    const auto file = tmp / "module.bin";
    zubcal::test::write_file(file, lsc_flipped());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const passwd *nobody = ::getpwnam("nobody");
    const bool asRoot = ::geteuid() == 0 && nobody != nullptr;
    if (asRoot) {
        ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const struct stat before = stat_of(file);
    const auto run = run_zubcal({"seal", file.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const struct stat after = stat_of(file);
    EXPECT_NE(read_bytes(file), lsc_flipped());
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

}  // namespace
