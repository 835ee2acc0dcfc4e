#include "lot_inputs.h"

#include <sched.h>
#include <sys/stat.h>
#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/text_escape.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "commands.h"

namespace zubcal::tool {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Every entry below `dir`, never opened here: a plain file as the listing
// gives it, anything else looked at with stat (following symbolic links).
// Folders are walked in turn, unless already walked, which guards against a
// link that loops back; anything else is an input, with its problem when it
// cannot be an image (a FIFO, a device, a socket, a dangling link). A folder
// that cannot be listed is an input with its problem, so it counts in the
// summary.
void walk_folder(const std::filesystem::path &dir, size_t maxSize, std::set<FolderId> &walked,
                 std::vector<Input> &found) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        found.push_back({dir.native(), "cannot open folder: " + ec.message()});
        return;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path entry = it->path();
        // A plain file is one by its folder's listing, without a stat of its
        // own: the worker that opens it judges its kind and size before
        // reading a byte. On a lot of thousands of images that stat was most
        // of the time before the first decode.
        std::error_code typeEc;
        if (it->is_regular_file(typeEc)) {
            found.push_back({entry.native(), {}});
            continue;
        }
        struct stat st {};
        if (::stat(entry.c_str(), &st) != 0) {
            found.push_back({entry.native(), image_file_problem(entry, maxSize)});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (walked.insert({st.st_dev, st.st_ino}).second) {
                walk_folder(entry, maxSize, walked, found);
            }
            continue;
        }
        found.push_back({entry.native(), image_file_problem(st, maxSize)});
    }
    if (ec) {
        found.push_back({dir.native(), "cannot list folder: " + ec.message()});
    }
}

}  // namespace

std::vector<Input> collect_inputs(const std::vector<std::string> &inputs, size_t maxSize) {
    std::vector<Input> all;
    std::set<FolderId> walked;
    for (const auto &input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            all.push_back({input, image_file_problem(input, maxSize)});
            continue;
        }
        std::error_code ec;
        std::filesystem::directory_iterator probe(input, ec);
        if (ec) {
            throw ToolError(file_name_text(input) + ": cannot open folder: " + ec.message());
        }
        if (!walked.insert({st.st_dev, st.st_ino}).second) {
            continue;
        }
        std::vector<Input> found;
        walk_folder(input, maxSize, walked, found);
        std::sort(found.begin(), found.end(),
                  [](const Input &a, const Input &b) { return a.path < b.path; });
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

int default_jobs() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    int n = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    if (n < 1) {
        n = static_cast<int>(std::thread::hardware_concurrency());
    }
    return std::clamp(n, 1, 256);
}

}  // namespace zubcal::tool
