#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zub_cal_host/run/run_registry.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zubcal {
namespace {

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Fixed storage, since the handler may not allocate: a slot's path is
// written before the slot is marked used, and the handler reads only used
// slots.
template <size_t N>
struct PathSlots {
    std::atomic<bool> used[N];
    char path[N][PATH_MAX];

    int add(const char *p) {
        const size_t n = std::strlen(p);
        if (n >= PATH_MAX) return -1;
        for (size_t i = 0; i < N; ++i) {
            if (!used[i].load()) {
                std::memcpy(path[i], p, n + 1);
                used[i].store(true);
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    void forget(int slot) {
        if (slot >= 0 && static_cast<size_t>(slot) < N) used[slot].store(false);
    }
};

// A run has a few outputs and one folder of device roots at a time, and at
// most 256 workers.
PathSlots<8> temporaryFiles;
PathSlots<4> runFolders;
std::atomic<pid_t> workers[256];

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kHandled) sigaddset(&set, sig);
    return set;
}

// Removes `name` (below the folder `parent` is open on) and everything in
// it, by system calls alone. A device root is a few levels deep; the bound
// keeps the handler's stack small. Returns whether `name` is gone.
constexpr int kMaxDepth = 16;

bool remove_tree(int parent, const char *name, int depth) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
    const int fd = depth < kMaxDepth
                       ? ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                       : -1;
    if (fd >= 0) {
        // Removing entries while listing may make the listing skip some:
        // list again until a pass removes nothing.
        for (bool removed = true; removed;) {
            removed = false;
            ::lseek(fd, 0, SEEK_SET);
            alignas(dirent64) char buffer[1024];
            ssize_t n;
            while ((n = ::getdents64(fd, buffer, sizeof buffer)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
                    at += entry->d_reclen;
                    if (std::strcmp(entry->d_name, ".") == 0 ||
                        std::strcmp(entry->d_name, "..") == 0) {
                        continue;
                    }
                    removed = remove_tree(fd, entry->d_name, depth + 1) || removed;
                }
            }
        }
        ::close(fd);
    }
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

std::span<const int> run_ending_signals() { return kHandled; }

sigset_t run_ending_signal_set() { return handled_set(); }

void remove_registered() {
    for (auto &worker : workers) {
        if (const pid_t pid = worker.load(); pid > 0) ::kill(pid, SIGKILL);
    }
    for (auto &worker : workers) {
        if (const pid_t pid = worker.load(); pid > 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    for (size_t i = 0; i < std::size(temporaryFiles.used); ++i) {
        if (temporaryFiles.used[i].load()) ::unlink(temporaryFiles.path[i]);
    }
    for (size_t i = 0; i < std::size(runFolders.used); ++i) {
        if (runFolders.used[i].load()) remove_tree(AT_FDCWD, runFolders.path[i], 0);
    }
}

SignalsHeld::SignalsHeld() {
    const sigset_t set = handled_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { release(); }

bool remove_folder_tree(const char *path) { return remove_tree(AT_FDCWD, path, 0); }

void SignalsHeld::release() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void restore_default_signal_actions() {
    for (const int sig : kHandled) {
        struct sigaction current {};
        ::sigaction(sig, nullptr, &current);
        if (current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL) {
            struct sigaction defaultAction {};
            defaultAction.sa_handler = SIG_DFL;
            ::sigaction(sig, &defaultAction, nullptr);
        }
    }
}

void register_worker(pid_t pid) {
    for (auto &worker : workers) {
        pid_t free = 0;
        if (worker.compare_exchange_strong(free, pid)) return;
    }
}

void forget_worker(pid_t pid) {
    for (auto &worker : workers) {
        pid_t held = pid;
        if (worker.compare_exchange_strong(held, 0)) return;
    }
}

int register_temporary_file(const char *path) { return temporaryFiles.add(path); }
void forget_temporary_file(int slot) { temporaryFiles.forget(slot); }
int register_run_folder(const char *path) { return runFolders.add(path); }
void forget_run_folder(int slot) { runFolders.forget(slot); }

}  // namespace zubcal
