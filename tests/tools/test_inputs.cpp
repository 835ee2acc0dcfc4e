// zubcal on whatever a folder holds: every input accounted for with a row or
// one line naming it, nothing read that is not a regular file, nothing that
// hangs, and outputs that are whole or absent.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "zubcal_runner.h"

namespace {

using zubcal::Json;
using zubcal::test::run_zubcal;
using zubcal::test::sample_description;
using zubcal::test::sample_image;
namespace fs = std::filesystem;

// A folder that "nobody" may read, to build each case's input in.
class Scratch {
  public:
    Scratch() {
        // Replaces the mode as a whole, giving 0755, so that a run under another user can enter
        // the folder and list it.
        fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }
    ~Scratch() {
        // A folder left at mode 000 would keep remove_all out.
        for (const auto &locked : locked_) {
            // A destructor's body runs before the members are destroyed, so tmp_ still exists here
            // and is removed only after the modes are back.
            fs::permissions(locked, fs::perms::owner_all);
        }
    }
    std::string root() const { return tmp_.path().string(); }
    std::string path(const std::string &name) const { return (tmp_ / name).string(); }
    // The target may name subfolders, which are made on the way. copy_file refuses an existing
    // target by throwing, so a case can use each name once.
    std::string copy(const std::string &sample, const std::string &as) const {
        fs::create_directories(fs::path(path(as)).parent_path());
        fs::copy_file(sample_image(sample), path(as));
        return path(as);
    }
    // Asking for a folder that already exists is fine, so a case may call this for "lot" before or
    // after copying into it.
    std::string folder(const std::string &name) const {
        fs::create_directories(path(name));
        return path(name);
    }
    // The mode is dropped once the folder exists, and the path is recorded for the destructor.
    // Anything meant to lie inside has to be put there beforehand.
    std::string locked(const std::string &name) {
        const std::string dir = folder(name);
        fs::permissions(dir, fs::perms::none);
        locked_.push_back(dir);
        return dir;
    }

  private:
    zubcal::test::TempDir tmp_;
    std::vector<std::string> locked_;
};

std::string unix_socket(const std::string &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is held back, so the path stays terminated. A path
    // longer than sun_path less one would be cut and the socket would appear under another name.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays
    return path;
}

// Without a newline find gives npos and substr returns the whole text, so empty output yields an
// empty line.
std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

// The table fills this struct by position, so the order of the members matters. The last three
// have defaults, which lets a case without a row or special run options stop after firstErrLine.
struct InputCase {
    const char *name;
    // Builds the input in the scratch folder and gives zubcal's arguments;
    // "{}" in the expectations stands for the scratch folder.
    std::function<std::vector<std::string>(Scratch &)> args;
    // In the table, 2 goes with a first line that starts "zubcal: ", while 0 and 1 go with a yield
    // line or the name of a failed block.
    int exitCode;
    std::string firstErrLine;  // exact; empty: nothing on standard error
    // With `batch ... --jsonl -`: the first row's file (its end) and error.
    std::string rowFile = {};
    // Empty stands for a null error in the row. It is looked at only when rowFile is set.
    std::string rowError = {};
    zubcal::test::RunOptions how = {};
};

// In UTF-8 the byte 0xE9 opens a three-byte sequence, but a dot follows, so the name is invalid.
// The dot also ends the hex escape, which would swallow a following hex digit.
const std::string kNonUtf8Name = "ok_\xe9.bin";
// This and kToDevFull are copied into kInputCases during start-up. Objects in one source file are
// initialised in the order of their definitions, so both must stay above the table.
const zubcal::test::RunOptions kUnprivileged = [] {
    zubcal::test::RunOptions how;
    how.unprivileged = true;
    return how;
}();
const zubcal::test::RunOptions kToDevFull = [] {
    zubcal::test::RunOptions how;
    // Linux fails each write to /dev/full with ENOSPC, which gives a full disk without filling
    // one.
    how.stdoutFile = "/dev/full";
    return how;
}();

// The table is built before any scratch folder exists, so inputs are made by functions called
// later and expected paths carry "{}". Only the first row is checked, which is why the good image
// beside a bad input is called z.bin: the bad one sorts ahead of it.
const InputCase kInputCases[] = {
    // Unreadable folders (as an unprivileged user: root reads any folder).
    {"locked subfolder is a row and counts",
     [](Scratch &s) {
         s.copy("dw_good", "lot/z.bin");
         // The folder counts as an image with an error: 2 images, 1 decoded, hence 50.0%.
         s.locked("lot/locked");
         return std::vector<std::string>{"batch", s.path("lot"), "--jsonl", "-"};
     },
     1, "Yield: 2 images, 1 decoded, 1 error, 1 with every block OK (50.0%)", "lot/locked",
     "cannot open folder: Permission denied", kUnprivileged},
    {"locked top-level folder stops the run",
     [](Scratch &s) {
         // Here the locked folder is the input itself, so there is nothing to make a row of and
         // the run ends with 2.
         return std::vector<std::string>{"batch", s.locked("lot")};
     },
     2, "zubcal: {}/lot: cannot open folder: Permission denied", "", "", kUnprivileged},
    // Links to folders are followed; a loop is walked once.
    {"linked folder is followed, a loop walked once",
     [](Scratch &s) {
         // Kept outside the lot, so that the link is the only way to it; the row names it by the
         // path through the link.
         s.copy("dw_good", "elsewhere/b.bin");
         s.folder("lot");
         fs::create_directory_symlink(s.path("elsewhere"), s.path("lot/link"));
         // The loop leads back to the lot. A walk that did not notice would meet the same image
         // again as lot/loop/link/b.bin and count more than 1.
         fs::create_directory_symlink(s.path("lot"), s.path("lot/loop"));
         return std::vector<std::string>{"batch", s.path("lot"), "--jsonl", "-"};
     },
     0, "Yield: 1 image, 1 decoded, 0 errors, 1 with every block OK (100.0%)", "lot/link/b.bin",
     ""},
    // Never opened: FIFO, character device, socket.
    {"FIFO, decode",
     [](Scratch &s) {
         ::mkfifo(s.path("fifo.bin").c_str(), 0644);
         // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
         // the type has to be known before any open.
         return std::vector<std::string>{"decode", s.path("fifo.bin")};
     },
     2, "zubcal: {}/fifo.bin: is a FIFO, not an image file"},
    {"FIFO, batch",
     [](Scratch &s) {
         ::mkfifo((s.folder("lot") + "/fifo.bin").c_str(), 0644);
         s.copy("dw_good", "lot/z.bin");
         return std::vector<std::string>{"batch", s.path("lot"), "--jsonl", "-"};
     },
     1, "Yield: 2 images, 1 decoded, 1 error, 1 with every block OK (50.0%)", "lot/fifo.bin",
     "is a FIFO, not an image file"},
    {"link to /dev/zero, decode",
     [](Scratch &s) {
         // /dev/zero has no end, so reading it whole would never finish. The message gives the
         // type of the link's target, not of the link.
         fs::create_symlink("/dev/zero", s.path("zero.bin"));
         return std::vector<std::string>{"decode", s.path("zero.bin")};
     },
     2, "zubcal: {}/zero.bin: is a character device, not an image file"},
    {"socket, batch",
     [](Scratch &s) {
         s.folder("lot");
         unix_socket(s.path("lot/socket.bin"));
         s.copy("dw_good", "lot/z.bin");
         return std::vector<std::string>{"batch", s.path("lot"), "--jsonl", "-"};
     },
     1, "Yield: 2 images, 1 decoded, 1 error, 1 with every block OK (50.0%)", "lot/socket.bin",
     "is a socket, not an image file"},
    // Size from stat: 100 MB (sparse, so the test writes nothing) refused unread.
    {"100 MB file",
     [](Scratch &s) {
         // Growing a good image keeps its valid start, so size alone causes the refusal: 100000000
         // - 5351 = 99994649 and 100000000 - 6027 = 99993973.
         fs::resize_file(s.copy("dw_good", "big.bin"), 100'000'000);
         return std::vector<std::string>{"decode", s.path("big.bin")};
     },
     2,
     "zubcal: {}/big.bin: 100000000 bytes is the size of no image kind: 99994649 bytes over a "
     "dw image (5351), 99993973 bytes over an otp image (6027); name a plug-in with --plugin"},
    // A listed file is taken on its folder's word; the worker refuses it unread.
    {"100 MB file, batch",
     [](Scratch &s) {
         // Unlike the FIFO, this file gets an error row but is left out of the yield, so the run
         // counts 1 image and exits 0.
         fs::resize_file(s.copy("dw_good", "lot/big.bin"), 100'000'000);
         s.copy("dw_good", "lot/z.bin");
         return std::vector<std::string>{"batch", s.path("lot"), "--jsonl", "-"};
     },
     // Of no image size: not an image, so the good one beside it yields alone.
     0, "Yield: 1 image, 1 decoded, 0 errors, 1 with every block OK (100.0%)", "lot/big.bin",
     "100000000 bytes is the size of no image kind: 99994649 bytes over a dw image (5351), "
     "99993973 bytes over an otp image (6027); name a plug-in with --plugin"},
    // Nothing of an image size: refused before any decode.
    {"folder of documents, batch",
     [](Scratch &s) {
         for (const char *name : {"README", "notes.txt", "rows.csv"}) {
             // Each file holds 10 bytes, far from either size, so the run stops with one line for
             // the folder instead of three rows.
             zubcal::test::write_text(s.folder("lot") + "/" + name, "some text\n");
         }
         return std::vector<std::string>{"batch", s.path("lot")};
     },
     2, "zubcal: {}/lot: none of the 3 files has the size of an image (dw 5351, otp 6027)"},
    {"empty folder, report",
     [](Scratch &s) {
         return std::vector<std::string>{"report", s.folder("lot"), "-o", s.path("lot.html")};
     },
     2, "zubcal: {}/lot: no files found"},
    {"glob matches nothing, report",
     [](Scratch &s) {
         // A good image whose name does not match. The message has to blame the pattern, unlike
         // the one for a folder that holds no files.
         s.copy("dw_good", "lot/a.img");
         return std::vector<std::string>{"report", s.path("lot"), "--glob",
                                         "*.bin",  "-o",          s.path("lot.html")};
     },
     2, "zubcal: {}/lot: no file matches --glob"},
    {"one document named, batch",
     [](Scratch &s) {
         // The text is 10 bytes long: 5351 - 10 = 5341 and 6027 - 10 = 6017. Since the whole line
         // is compared, it must also end there, with no advice about --plugin.
         zubcal::test::write_text(s.path("notes.txt"), "some text\n");
         return std::vector<std::string>{"batch", s.path("notes.txt")};
     },
     2,
     "zubcal: {}/notes.txt: 10 bytes is the size of no image kind: 5341 bytes short of a dw image "
     "(5351), 6017 bytes short of an otp image (6027)"},
    {"named plug-in, empty files only",
     [](Scratch &s) {
         // With --plugin the limits are 1 to 1048576 bytes instead of the two exact sizes, so only
         // the empty size puts these files out of range.
         zubcal::test::write_text(s.folder("lot") + "/a.bin", "");
         zubcal::test::write_text(s.path("lot/b.bin"), "");
         return std::vector<std::string>{"batch", s.path("lot"), "--plugin", "dw"};
     },
     2,
     "zubcal: {}/lot: none of the 2 files has the size of an image (1 to 1048576 bytes with "
     "--plugin)"},
    {"named plug-in takes a chip dump",
     [](Scratch &s) {
         // The file grows by 8192 - 5351 = 2841 zero bytes. It is taken and decoded, so the row
         // has no error, but not every block is OK and the exit code is 1.
         fs::resize_file(s.copy("dw_good", "lot/chip.bin"), 8192);
         return std::vector<std::string>{"batch", s.path("lot"), "--plugin", "dw", "--jsonl", "-"};
     },
     1, "Yield: 1 image, 1 decoded, 0 errors, 0 with every block OK (0.0%)", "lot/chip.bin", ""},
    // Names are bytes: the image decodes and the row names it, escaped.
    {"non-UTF-8 name, batch",
     [](Scratch &s) {
         // The raw byte could not stand in a JSON string, which must be valid UTF-8. The expected
         // name therefore holds a backslash, an x and two hex digits.
         s.copy("dw_good", "lot/" + kNonUtf8Name);
         return std::vector<std::string>{"batch", s.path("lot"), "--jsonl", "-"};
     },
     0, "Yield: 1 image, 1 decoded, 0 errors, 1 with every block OK (100.0%)", "lot/ok_\\xe9.bin",
     ""},
    // Outputs that cannot be written.
    {"standard output is /dev/full",
     [](Scratch &) {
         // The image is good, so the exit code of 2 can only come from the failed output.
         return std::vector<std::string>{"decode", sample_image("dw_good").string()};
     },
     2, "zubcal: standard output: No space left on device", "", "", kToDevFull},
    {"rows file in a missing folder",
     [](Scratch &s) {
         // The missing folder is not made for the output; the system's reason is passed on with
         // the path.
         return std::vector<std::string>{"batch", sample_image("dw_good").string(), "--csv",
                                         s.path("missing/rows.csv")};
     },
     2, "zubcal: {}/missing/rows.csv: cannot write: No such file or directory"},
    // A plug-in that crashes or hangs costs one line or one row.
    {"plug-in crashes, decode",
     [](Scratch &) {
         return std::vector<std::string>{"decode", sample_image("dw_good").string(), "--plugin",
                                         ZUBCAL_CRASH_PLUGIN};
     },
     2,
     "zubcal: " + sample_image("dw_good").string() +
         ": the plug-in crashed: killed by signal 6 (Aborted)"},
    {"plug-in hangs, decode",
     [](Scratch &) {
         // The half second keeps the test short. For decode a hang ends the run with 2; the batch
         // case below turns the same hang into a row and exits 1.
         return std::vector<std::string>{"decode",    sample_image("dw_good").string(),
                                         "--plugin",  ZUBCAL_HANG_PLUGIN,
                                         "--timeout", "0.5"};
     },
     2,
     "zubcal: " + sample_image("dw_good").string() + ": the plug-in did not finish within 0.5 s"},
    {"plug-in hangs, batch",
     [](Scratch &) {
         return std::vector<std::string>{"batch",     sample_image("dw_good").string(),
                                         "--plugin",  ZUBCAL_HANG_PLUGIN,
                                         "--timeout", "0.5",
                                         "--jsonl",   "-"};
     },
     1, "Yield: 1 image, 0 decoded, 1 error, 0 with every block OK (0.0%)", "dw_good.bin",
     "decode timed out after 0.5 s"},
    {"plug-in crashes, batch",
     [](Scratch &) {
         // The crash costs this image its row only, so the yield line is still printed, with 0
         // decoded and 1 error.
         return std::vector<std::string>{"batch",    sample_image("dw_good").string(),
                                         "--plugin", ZUBCAL_CRASH_PLUGIN,
                                         "--jsonl",  "-"};
     },
     1, "Yield: 1 image, 0 decoded, 1 error, 0 with every block OK (0.0%)", "dw_good.bin",
     "decode crashed: killed by signal 6 (Aborted)"},
    // A failed block is named on standard error.
    {"failed block, decode",
     [](Scratch &) {
         // The image is decoded and a block fails, so the line starts with the file's path,
         // without the "zubcal: " of a refused run.
         return std::vector<std::string>{"decode", sample_image("dw_lsc_crc_broken").string()};
     },
     1, sample_image("dw_lsc_crc_broken").string() + ": lsStatus CRC_FAILURE"},
    // Mistyped subcommand; a description that is a folder.
    {"mistyped subcommand",
     [](Scratch &) {
         return std::vector<std::string>{"decod", "x.bin"};
     },
     2, "zubcal: unknown subcommand 'decod'; did you mean 'decode'? (see zubcal --help)"},
    {"description is a folder",
     [](Scratch &s) {
         // folder() returns the path it made, so the description exists but is no regular file.
         return std::vector<std::string>{"compose", s.folder("d"), "-o", s.path("x.bin")};
     },
     2, "zubcal: {}/d: is a directory"},
};

// gtest finds this through the namespace of InputCase, so it has to stay beside the type. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

// The table's tests run as suite Zubcal/Inputs. The plain TEST(Inputs, ...) cases below form a
// separate suite named Inputs, so the two kinds of fixture do not clash.
class Inputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(Inputs, ExitCodeFirstErrorLineAndRow) {
    const InputCase &c = GetParam();
    Scratch scratch;
    // Calling args creates the input files, so it must come before the run, and scratch must
    // outlive both.
    const auto args = c.args(scratch);
    const auto run = run_zubcal(args, {}, c.how);
    // Replaces each "{}" with the scratch folder. The search starts again from the beginning after
    // every replacement, so it ends only because the folder's path holds no "{}" itself.
    const auto fill = [&](std::string text) {
        for (size_t at; (at = text.find("{}")) != std::string::npos;) {
            text.replace(at, 2, scratch.root());
        }
        return text;
    };
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(first_line(run.err), fill(c.firstErrLine)) << run.err;
    if (!c.rowFile.empty()) {
        // The false turns off exceptions: output that is not JSON gives a discarded value, which
        // the next line reports together with the output.
        const Json row = Json::parse(first_line(run.out), nullptr, false);
        ASSERT_TRUE(row.is_object()) << run.out;
        // Only the end is compared, as the start is the scratch folder or the samples' folder.
        EXPECT_TRUE(row["file"].get<std::string>().ends_with(c.rowFile)) << row;
        // Null and an empty expectation count as equal, so a case can state that its row has no
        // error.
        EXPECT_EQ(row["error"].is_null() ? "" : row["error"].get<std::string>(), c.rowError);
    }
}

INSTANTIATE_TEST_SUITE_P(Zubcal, Inputs, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<InputCase> &info) {
                             std::string name;
                             // gtest accepts only letters, digits and underscores here, and names
                             // must be unique. "FIFO, batch" becomes FIFO__batch, so two cases may
                             // not differ in punctuation alone. The cast is needed because isalnum
                             // is undefined for negative values.
                             for (const char *p = info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// A name that is not UTF-8 decodes, and every output still names the file:
// escaped as \xHH in JSON, CSV and text alike.
TEST(Inputs, NonUtf8NameInEveryOutput) {
    Scratch s;
    const std::string image = s.copy("dw_good", kNonUtf8Name);
    // The doubled backslash makes this the visible text \xe9, whereas image holds the byte itself.
    const std::string shown = s.path("ok_\\xe9.bin");
    const auto json = run_zubcal({"decode", image, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.json()["file"], shown);
    const auto csv = run_zubcal({"batch", image, "--csv", "-"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    // The newline in front ties the path to the start of a row below the header, so a match in the
    // middle of a line does not count.
    EXPECT_NE(csv.out.find('\n' + shown + ",dw,5351,,true,"), std::string::npos) << csv.out;
    const auto text = run_zubcal({"decode", image});
    EXPECT_EQ(first_line(text.out), shown);
}

// Control bytes in a decoded text field act on no terminal.
TEST(Inputs, ControlBytesInTextFieldsAreEscaped) {
    Scratch s;
    zubcal::DwImageBuilder image = zubcal::DwImageBuilder::example();
    // ESC [2J would clear a terminal's screen and ESC [1m would switch it to bold if the bytes
    // were printed raw.
    image.setPartNumber("\x1b[2J\x1b[1m").seal();
    zubcal::test::write_file(s.path("esc.bin"), image.image());
    const auto run = run_zubcal({"decode", s.path("esc.bin"), "-v"});
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    // Shows that the field was printed at all; the check above would also pass on output that left
    // it out.
    EXPECT_NE(run.out.find("\\x1b[2J\\x1b[1m"), std::string::npos) << run.out;
}

// Written whole or not at all: a failed plot leaves no folder; rows and
// images take their final name with nothing left beside them.
TEST(Inputs, OutputsAreWholeOrAbsent) {
    Scratch s;
    const auto plot = run_zubcal(
        {"plot", sample_image("otp_no_valid_page").string(), "-o", s.path("plots/none")});
    EXPECT_EQ(plot.exitCode, 1) << plot.err;
    // Looks at the parent, not at plots/none, so a parent folder made on the way and then
    // forgotten is caught too.
    EXPECT_FALSE(fs::exists(s.path("plots"))) << plot.out;

    // The file already exists, so this covers replacement. A timed-out image is still a complete
    // row, so the new rows take the place of the old ones even though the run exits 1.
    zubcal::test::write_text(s.path("rows.csv"), "earlier rows\n");
    const auto batch =
        run_zubcal({"batch", sample_image("dw_good").string(), "--csv", s.path("rows.csv"),
                    "--plugin", ZUBCAL_HANG_PLUGIN, "--timeout", "0.2"});
    EXPECT_EQ(batch.exitCode, 1) << batch.err;
    std::ifstream rows(s.path("rows.csv"));
    std::stringstream text;
    text << rows.rdbuf();
    EXPECT_NE(text.str().find("decode timed out after 0.2 s"), std::string::npos) << text.str();
    const auto composed =
        run_zubcal({"compose", sample_description("dw_good").string(), "-o", s.path("x.bin")});
    EXPECT_EQ(composed.exitCode, 0) << composed.err;
    std::vector<std::string> names;
    // The listing covers the whole scratch folder, so a temporary left by any of the three runs
    // would show up as an extra name.
    for (const auto &entry : fs::directory_iterator(s.path(""))) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"rows.csv", "x.bin"}));
}

// The run's own outputs are never its inputs, however they are reached:
// each case runs twice, and both runs count the two good images alone
// (any other file would be a failed image, exit 1).
TEST(Inputs, OwnOutputsAreNeverInputs) {
    // The lot holds a.bin and sub/b.bin before args is called, so a case can rely on lot/sub being
    // there.
    const struct {
        const char *name;
        // Arguments; the run is in the lot folder.
        std::function<std::vector<std::string>(Scratch &)> args;
    } cases[] = {
        {"report . -o lot.html",
         [](Scratch &) {
             return std::vector<std::string>{"report", ".", "-o", "lot.html"};
         }},
        {"batch outputs in the lot",
         [](Scratch &s) {
             // The lot is given by its full path but rows.csv relative to the working folder, so
             // comparing the strings would not show that one lies in the other. The pattern "*"
             // matches the outputs too and cannot be what keeps them out.
             return std::vector<std::string>{
                 "batch",        s.path("lot"),        "--csv",  "rows.csv",
                 "--stats-json", s.path("lot/s.json"), "--glob", "*"};
         }},
        {"a temporary an interrupted run left",
         [](Scratch &s) {
             // No output of this run has this exact name, so it has to be recognised by its form:
             // a dot, the page's name and a suffix.
             zubcal::test::write_text(s.path("lot/.page.html.Ab12Cd"), "half a page");
             return std::vector<std::string>{"report", s.path("lot"), "-o",
                                             s.path("lot/page.html")};
         }},
        {"a link to the page, from the lot",
         [](Scratch &s) {
             zubcal::test::write_text(s.path("page.html"), "earlier page");
             // The page lies outside the lot, and the walk reaches it under another name through
             // the link.
             fs::create_symlink(s.path("page.html"), s.path("lot/sub/page-link.html"));
             return std::vector<std::string>{"report", s.path("lot"), "-o", s.path("page.html")};
         }},
        {"the rows file named as an input",
         [](Scratch &s) {
             // Here the output is named outright as an input, by its full path, and again
             // relatively after --csv.
             zubcal::test::write_text(s.path("lot/rows.csv"), "earlier rows\n");
             return std::vector<std::string>{
                 "batch", s.path("lot/a.bin"), s.path("lot/sub/b.bin"), s.path("lot/rows.csv"),
                 "--csv", "rows.csv"};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.copy("dw_good", "lot/a.bin");
        s.copy("otp_good", "lot/sub/b.bin");
        const auto args = c.args(s);
        const fs::path was = fs::current_path();
        // The working folder belongs to the whole process. It is set for the two runs and put back
        // before the checks and before Scratch removes the folder.
        fs::current_path(s.path("lot"));
        const auto first = run_zubcal(args);
        // The first run may find no outputs yet; the second meets those the first one wrote.
        const auto second = run_zubcal(args);
        fs::current_path(was);
        EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
        EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
        // The report prints its count on standard output. For batch the exit code has to do, as an
        // output taken for an image would make it 1.
        if (args[0] == "report") {
            EXPECT_NE(second.out.find(": 2 images,"), std::string::npos) << second.out;
        }
    }
}

// --glob picks walked files by name, or by path below the folder for a
// pattern with '/'; files named on the command line are always taken.
TEST(Inputs, GlobPicksWalkedFiles) {
    Scratch s;
    s.copy("dw_good", "lot/a.bin");
    s.copy("otp_good", "lot/b.bin");
    s.copy("dw_good", "lot/sub/c.bin");
    zubcal::test::write_text(s.path("lot/README.txt"), "about this lot\n");
    zubcal::test::write_text(s.path("lot/sub/notes.csv"), "a,b\n");
    // Walked files are expected in byte order, so README.txt precedes a.bin. In the last case
    // a.bin fails the pattern during the walk but is taken because it is named, and follows the
    // walked files.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> files;
    } cases[] = {
        {{"--glob", "*.bin"}, {"a.bin", "b.bin", "sub/c.bin"}},
        {{"--glob", "sub/*"}, {"sub/c.bin", "sub/notes.csv"}},
        {{"--glob", "*.bin", "--glob", "*.txt"}, {"README.txt", "a.bin", "b.bin", "sub/c.bin"}},
        {{"--glob", "*.csv", s.path("lot/a.bin")}, {"sub/notes.csv", "a.bin"}},
    };
    for (const auto &c : cases) {
        // These four entries come first, so args[4] and args[5] in the trace are the first pattern
        // option and its value.
        std::vector<std::string> args{"batch", s.path("lot"), "--jsonl", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[4] + " " + args[5]);
        const auto run = run_zubcal(args);
        std::vector<std::string> files;
        std::istringstream rows(run.out);
        for (std::string line; std::getline(rows, line);) {
            // A picked file that is no image, such as notes.csv, still gets a row, so the rows
            // show what was picked. The exit code is left unchecked.
            files.push_back(
                fs::relative(Json::parse(line)["file"].get<std::string>(), s.path("lot")));
        }
        EXPECT_EQ(files, c.files) << run.err;
    }
    const auto report =
        run_zubcal({"report", s.path("lot"), "--glob", "*.bin", "-o", s.path("lot.html")});
    EXPECT_EQ(report.exitCode, 0) << report.out << report.err;
    EXPECT_NE(report.out.find(": 3 images,"), std::string::npos) << report.out;
}

// Names come back byte for byte from their text (printf '%b'); terminal
// text keeps backslashes and shows a C1 control as the byte a field held.
TEST(Inputs, NamesAndTextsEscaped) {
    // name is what file_name_text gives and has to turn back into bytes. It therefore doubles a
    // backslash, or a name spelling out \xe9 could not be told from one with that byte. The
    // printable text need not be reversed, so "a\b" stays, and U+009B, stored as C2 9B, is shown
    // as the single \x9b.
    const struct {
        std::string bytes, name, text;
    } cases[] = {
        {"lot/a b.bin", "lot/a b.bin", "lot/a b.bin"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},  // valid UTF-8 stays
        {"ok_\xe9.bin", "ok_\\xe9.bin", "ok_\\xe9.bin"},
        {"a\\b", "a\\\\b", "a\\b"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f", "\\x1b[2J\\x7f"},
        {"\xc2\x9b", "\\xc2\\x9b", "\\x9b"},
        // Overlong, surrogate, cut short, above U+10FFFF.
        {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zubcal::file_name_text(c.bytes), c.name);
        // The way back, checked for each case, including the byte sequences that are not valid
        // UTF-8.
        EXPECT_EQ(zubcal::file_name_bytes(c.name), c.bytes);
        EXPECT_EQ(zubcal::printable_text(c.bytes), c.text);
    }
}

TEST(Inputs, HelpAndVersion) {
    const auto help = run_zubcal({"help", "decode"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, run_zubcal({"decode", "--help"}).out);
    // Two empty texts would also be equal, so one known option is looked for.
    EXPECT_NE(help.out.find("--timeout"), std::string::npos);
    const auto version = run_zubcal({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the start is checked, so a new version number does not break the test.
    EXPECT_TRUE(version.out.starts_with("zubcal ")) << version.out;
}

}  // namespace
