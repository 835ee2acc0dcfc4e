/*
 * Runs the zubcal binary as a child process and hands back its exit code and what it wrote. Output
 * goes to in-memory files rather than pipes, so the child can write freely while the parent is
 * still feeding its input; they are read only after the child has been waited for. The choices in
 * RunOptions take effect in the child between fork and exec, so the test process keeps its own
 * user, environment and streams. The other helpers locate samples, write files and own a scratch
 * folder that goes away with its object.
 */
#include "zubcal_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zubcal::test {
namespace {

// Takes over fd and closes it. The child moved the shared file offset while writing, so pread
// reads from 0 whatever that offset is.
std::string read_fd(int fd) {
    std::string out;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
        out.resize(static_cast<size_t>(size));
        const ssize_t got = ::pread(fd, out.data(), out.size(), 0);
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    ::close(fd);
    return out;
}

}  // namespace

ToolRun run_zubcal(const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env) {
    return run_zubcal(args, env, {});
}

ToolRun run_zubcal(const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env, const RunOptions &how) {
    std::vector<std::string> command;
    const std::string emulator = ZUBCAL_EMULATOR;
    if (!emulator.empty()) {
        command.push_back(emulator);
    }
    command.push_back(ZUBCAL_BINARY);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : command) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const int out = memfd_create("zubcal_out", 0);
    const int err = memfd_create("zubcal_err", 0);
    if (out < 0 || err < 0) {
        throw std::runtime_error("cannot capture zubcal's output");
    }
    int feed[2] = {-1, -1};
    // O_CLOEXEC drops the child's copy of the writing end at exec; with it open, zubcal would
    // never see the end of its input.
    if (how.stdinBytes && ::pipe2(feed, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for zubcal's input");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        // Opened before the user is dropped, so the file may lie where the user nobody could not
        // create it. The input file below is opened after, and must be readable by that user.
        if (!how.stdoutFile.empty()) {
            const int file = ::open(how.stdoutFile.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
            ::dup2(file, STDOUT_FILENO);
        }
        const bool dropped = how.unprivileged && ::geteuid() == 0;
        if (dropped) {
            const passwd *nobody = ::getpwnam("nobody");
            // Groups go first: after setuid the process may no longer change them.
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
                ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                ::_exit(126);
            }
        }
        ::dup2(err, STDERR_FILENO);
        const int input = how.stdinBytes          ? feed[0]
                          : how.stdinFile.empty() ? ::open("/dev/null", O_RDONLY)
                                                  : ::open(how.stdinFile.c_str(), O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        for (const auto &[name, value] : env) {
            // An empty value removes the variable instead of setting it to nothing.
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        ::execv(argv[0], argv.data());
        // Said in words: the usual cause, as root, is a build folder that
        // the user "nobody" may not enter (a checkout under a mode-700 /root).
        dprintf(STDERR_FILENO, "cannot run %s%s: %s\n", argv[0],
                dropped
                    ? " as the user nobody (every folder above the build must be open to others)"
                    : "",
                std::strerror(errno));
        ::_exit(127);
    }
    if (how.stdinBytes) {
        // zubcal may stop reading early (an oversized input): a closed pipe
        // ends the feeding, not the test.
        ::close(feed[0]);
        const auto previous = ::signal(SIGPIPE, SIG_IGN);
        for (size_t done = 0; done < how.stdinBytes->size();) {
            const ssize_t n =
                ::write(feed[1], how.stdinBytes->data() + done, how.stdinBytes->size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::close(feed[1]);
        ::signal(SIGPIPE, previous);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolRun run;
    // A child ended by a signal is reported as a shell does it: SIGSEGV, 11, gives 139.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_fd(out);
    run.err = read_fd(err);
    return run;
}

std::filesystem::path sample_image(const std::string &name) {
    return std::filesystem::path(ZUB_CAL_SAMPLE_DIR) / (name + ".bin");
}

std::filesystem::path sample_description(const std::string &name) {
    return std::filesystem::path(ZUB_CAL_SAMPLE_SOURCE_DIR) / (name + ".json");
}

TempDir::TempDir() {
    // mkdtemp writes the final name over the X's in tmpl, so path_ is taken after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zubcal_test_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path &file, const std::vector<uint8_t> &bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are handed over before
    // a child is started on the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace zubcal::test
