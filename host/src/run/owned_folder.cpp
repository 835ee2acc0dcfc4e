/*
 * Names, creates and clears away temporary folders. A name from owned_folder_template carries the
 * process id of its maker, by which remove_abandoned_folders can later tell whether that owner
 * still runs. The names ChildTempDir makes carry no id, so the sweep passes them over and the
 * destructor removes them.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/run/owned_folder.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

namespace zubcal {
namespace {

constexpr std::string_view kPrefix = "zubcal_";
constexpr std::string_view kKinds[] = {"batch", "decode"};

// The owner's process id in a name "zubcal_<kind>_<pid>_XXXXXX".
std::optional<pid_t> owner_of(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    for (const std::string_view kind : kKinds) {
        if (!name.starts_with(kind) || name.size() <= kind.size() || name[kind.size()] != '_') {
            continue;
        }
        const std::string_view rest = name.substr(kind.size() + 1);
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        // For zubcal_batch_1234_Ab12Cd the number is read from 1234_Ab12Cd and has to stop at an
        // underscore; end is compared with the end of the text before it is dereferenced.
        if (error != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '_') {
            return std::nullopt;
        }
        return pid;
    }
    return std::nullopt;
}

}  // namespace

std::string owned_folder_template(const std::filesystem::path &parent, std::string_view kind) {
    return (parent / (std::string(kPrefix) + std::string(kind) + "_" + std::to_string(::getpid()) +
                      "_XXXXXX"))
        .string();
}

void remove_abandoned_folders(const std::filesystem::path &parent) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end;
         it.increment(error)) {
        const std::optional<pid_t> owner = owner_of(it->path().filename().native());
        struct stat st {};
        // lstat does not follow links, so a link to a folder is passed over, as is another user's
        // folder.
        if (!owner || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid()) {
            continue;
        }
        // Signal 0 only probes. EPERM still means a live process, so ESRCH alone marks the owner
        // as gone.
        if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
        // Kept apart from error, which ends the loop: one failed removal must not stop the sweep.
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

ChildTempDir::ChildTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zubcal_XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl, so path_ is taken from it afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw Error(std::string("cannot create a temporary folder: ") + std::strerror(errno));
    }
    path_ = tmpl;
}

ChildTempDir::~ChildTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zubcal
