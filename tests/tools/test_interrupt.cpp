// zubcal batch and report interrupted half-way: the workers go with it, no
// temporary output and no folder of device roots stays behind, the files it
// was to replace are untouched, and it ends by the signal, as shells expect.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "zubcal_runner.h"

namespace {

using zubcal::test::sample_image;
using zubcal::test::TempDir;
namespace fs = std::filesystem;

// zubcal started in the background, standard output to `out`; device roots
// go to the private runtime folder `runtime`.
pid_t start_zubcal(const std::vector<std::string> &args, int out, const fs::path &runtime) {
    std::vector<std::string> command;
    if (const std::string emulator = ZUBCAL_EMULATOR; !emulator.empty()) {
        command.push_back(emulator);
    }
    command.push_back(ZUBCAL_BINARY);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // As a shell starts a job: default actions, nothing held.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(out >= 0 ? out : devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::dup2(devNull, STDIN_FILENO);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

bool gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t state = stat.rfind(") ");
    return !in || state == std::string::npos || stat[state + 2] == 'Z';
}

template <class Done>
bool within_ten_seconds(Done done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The wait status of `pid`, killed should it not end within a minute.
int wait_for_exit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "zubcal did not end";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
}

// Every file below `dir` with its contents.
std::map<std::string, std::string> contents(const fs::path &dir) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files[fs::relative(entry.path(), dir).string()] = text.str();
    }
    return files;
}

struct SignalCase {
    const char *command;
    int sig;
};

void PrintTo(const SignalCase &c, std::ostream *os) {
    *os << c.command << " " << sigabbrev_np(c.sig);
}

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

// Two workers stuck in a plug-in that never returns: the run is surely
// half-way when the signal comes.
TEST_P(Interrupted, LeavesNothingBehind) {
    const SignalCase &c = GetParam();
    TempDir tmp;
    const fs::path lot = tmp / "lot", out = tmp / "out", runtime = tmp / "runtime";
    for (const auto &dir : {lot, out, runtime}) fs::create_directories(dir);
    for (const char *name : {"a.bin", "b.bin", "c.bin"}) {
        fs::copy_file(sample_image("dw_good"), lot / name);
    }
    std::vector<std::string> args{std::string(c.command), lot.string()};
    if (std::string(c.command) == "batch") {
        zubcal::test::write_text(out / "rows.csv", "earlier rows\n");
        zubcal::test::write_text(out / "stats.json", "{}\n");
        args.insert(args.end(), {"--csv", (out / "rows.csv").string(), "--stats-json",
                                 (out / "stats.json").string()});
    } else {
        zubcal::test::write_text(out / "lot.html", "earlier page\n");
        args.insert(args.end(), {"-o", (out / "lot.html").string()});
    }
    args.insert(args.end(), {"-j", "2", "--plugin", ZUBCAL_HANG_PLUGIN, "--timeout", "100"});
    const auto before = contents(out);

    const pid_t zubcal = start_zubcal(args, -1, runtime);
    std::vector<pid_t> workers;
    const bool midRun = within_ten_seconds([&] {
        workers = children_of(zubcal);
        return workers.size() == 2 && !fs::is_empty(runtime) &&
               contents(out).size() > before.size();
    });
    EXPECT_TRUE(midRun);
    ::kill(zubcal, c.sig);
    const int status = wait_for_exit(zubcal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << std::hex << status;
    for (const pid_t worker : workers) {
        EXPECT_TRUE(within_ten_seconds([&] { return gone(worker); })) << worker;
        ::kill(worker, SIGKILL);  // should it have survived, it goes now
    }
    if (c.sig == SIGKILL) {
        return;  // nothing can clean up after SIGKILL; the workers still go
    }
    EXPECT_EQ(contents(out), before);
    EXPECT_TRUE(fs::is_empty(runtime)) << fs::directory_iterator(runtime)->path();
}

INSTANTIATE_TEST_SUITE_P(
    Zubcal, Interrupted,
    ::testing::Values(SignalCase{"batch", SIGINT}, SignalCase{"batch", SIGTERM},
                      SignalCase{"batch", SIGHUP}, SignalCase{"batch", SIGPIPE},
                      SignalCase{"batch", SIGKILL}, SignalCase{"report", SIGINT},
                      SignalCase{"report", SIGTERM}, SignalCase{"report", SIGHUP},
                      SignalCase{"report", SIGPIPE}),
    [](const ::testing::TestParamInfo<SignalCase> &info) {
        return std::string(info.param.command) + "_" + sigabbrev_np(info.param.sig);
    });

// `zubcal batch LOT --jsonl - | head -1`: the reader goes away while rows are
// still coming; the next write ends the run by SIGPIPE, without litter.
TEST(Interrupted, ClosedPipeEndsTheRunCleanly) {
    TempDir tmp;
    const fs::path lot = tmp / "lot", out = tmp / "out", runtime = tmp / "runtime";
    for (const auto &dir : {lot, out, runtime}) fs::create_directories(dir);
    // Rows well past one buffer of standard output.
    fs::copy_file(sample_image("dw_good"), lot / "image0.bin");
    for (int i = 1; i < 400; ++i) {
        fs::create_hard_link(lot / "image0.bin", lot / ("image" + std::to_string(i) + ".bin"));
    }
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t zubcal = start_zubcal({"batch", lot.string(), "--jsonl", "-", "--stats-json",
                                       (out / "stats.json").string(), "-j", "2"},
                                      fds[1], runtime);
    ::close(fds[1]);
    char first = 0;
    EXPECT_EQ(::read(fds[0], &first, 1), 1);
    EXPECT_EQ(first, '{');
    ::close(fds[0]);
    const int status = wait_for_exit(zubcal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << std::hex << status;
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_TRUE(fs::is_empty(runtime));
}

}  // namespace
