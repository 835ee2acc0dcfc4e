#include <dirent.h>
#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin.h>
#include <zub_cal_host/run/lot_inputs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace zubcal {
namespace {

using FileId = std::pair<dev_t, ino_t>;

FileId id_of(const struct stat &st) { return {st.st_dev, st.st_ino}; }

// The files this run writes, as a walk meets them.
class OwnFiles {
  public:
    explicit OwnFiles(const std::vector<const RunOutput *> &outputs) {
        for (const RunOutput *output : outputs) {
            // Standard output redirected to a file is known by that file.
            if (const struct stat writing = output->writing_stat(); writing.st_ino != 0) {
                add(id_of(writing));
            }
            if (output->target() == "-") continue;
            struct stat st {};
            if (::stat(output->target().c_str(), &st) == 0) add(id_of(st));
            const std::filesystem::path folder = output->target().parent_path();
            if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0) {
                namesIn_[id_of(st)].push_back(output->target().filename().native());
            }
        }
    }

    bool is_own(const FileId &id) const { return ids_.count(id) != 0; }

    // A listed inode number that may be one of them: only those are looked
    // at, the rest of a lot is taken on its listing's word.
    bool may_be_own(ino_t inode) const { return inodes_.count(inode) != 0; }

    // An output's name in its folder, or its temporary file's
    // (".NAME.XXXXXX"), this run's or one an interrupted run left.
    bool is_own_name(const FileId &folder, const std::string &name) const {
        const auto found = namesIn_.find(folder);
        if (found == namesIn_.end()) return false;
        return std::any_of(found->second.begin(), found->second.end(), [&](const auto &target) {
            constexpr size_t kSuffix = 6;
            if (name == target) return true;
            if (name.size() != target.size() + 2 + kSuffix || name[0] != '.' ||
                name.compare(1, target.size(), target) != 0 || name[target.size() + 1] != '.') {
                return false;
            }
            return std::all_of(name.end() - kSuffix, name.end(),
                               [](unsigned char c) { return std::isalnum(c) != 0; });
        });
    }

  private:
    void add(const FileId &id) {
        ids_.insert(id);
        inodes_.insert(id.second);
    }
    std::set<FileId> ids_;
    std::set<ino_t> inodes_;
    std::map<FileId, std::vector<std::string>> namesIn_;
};

bool taken_by_globs(const std::vector<std::string> &globs, const std::string &name,
                    const std::string &relative) {
    if (globs.empty()) return true;
    return std::any_of(globs.begin(), globs.end(), [&](const std::string &glob) {
        return glob.find('/') == std::string::npos
                   ? ::fnmatch(glob.c_str(), name.c_str(), 0) == 0
                   : ::fnmatch(glob.c_str(), relative.c_str(), FNM_PATHNAME) == 0;
    });
}

struct Walk {
    const LotSelection &selection;
    const OwnFiles &own;
    std::set<FileId> walked;
    std::vector<Input> found;
};

// Every entry below `dir` (whose id is `dirId`, and whose path below the
// named folder is `relative`), never opened here: a plain file as the
// listing gives it, anything else looked at with stat (following symbolic
// links). Folders are walked in turn, unless already walked, which guards
// against a link that loops back; anything else is an input, with its
// problem when it cannot be an image (a FIFO, a device, a socket, a
// dangling link). A folder that cannot be listed is an input with its
// problem, so it counts in the summary.
void walk_folder(const std::filesystem::path &dir, const FileId &dirId, const std::string &relative,
                 Walk &walk) {
    DIR *listing = ::opendir(dir.c_str());
    if (listing == nullptr) {
        walk.found.push_back(
            {dir.native(), std::string("cannot open folder: ") + std::strerror(errno)});
        return;
    }
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || walk.own.is_own_name(dirId, name)) continue;
        const std::filesystem::path path = dir / name;
        const std::string below = relative + name;
        // A plain file is one by its folder's listing, without a stat of its
        // own: the worker that opens it judges its kind and size before
        // reading a byte. On a lot of thousands of images that stat was most
        // of the time before the first decode.
        struct stat st {};
        if (entry->d_type == DT_REG) {
            if (walk.own.may_be_own(entry->d_ino) && ::stat(path.c_str(), &st) == 0 &&
                walk.own.is_own(id_of(st))) {
                continue;
            }
            if (taken_by_globs(walk.selection.globs, name, below)) {
                walk.found.push_back({path.native(), {}});
            }
            continue;
        }
        if (::stat(path.c_str(), &st) != 0) {
            if (taken_by_globs(walk.selection.globs, name, below)) {
                walk.found.push_back(
                    {path.native(), image_file_problem(path, walk.selection.maxSize)});
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (walk.walked.insert(id_of(st)).second) {
                walk_folder(path, id_of(st), below + '/', walk);
            }
            continue;
        }
        if (!walk.own.is_own(id_of(st)) && taken_by_globs(walk.selection.globs, name, below)) {
            walk.found.push_back({path.native(), image_file_problem(st, walk.selection.maxSize)});
        }
    }
    if (errno != 0) {
        walk.found.push_back(
            {dir.native(), std::string("cannot list folder: ") + std::strerror(errno)});
    }
    ::closedir(listing);
}

// A whole-chip dump holds the image at --offset: the decode judges the part.
bool image_in_part(const DecodeOptions &options) { return options.offset || options.length; }

std::string kind_sizes_text(const DecodeOptions &options) {
    if (image_in_part(options)) {
        return "more than " + std::to_string(options.offset.value_or(0)) + " bytes with " +
               choice_text(kOffsetChoice, options.words);
    }
    if (options.kind || options.pluginFile) {
        return "1 to " + std::to_string(image_size_limit(options)) + " bytes with " +
               choice_text(kPluginChoice, options.words);
    }
    std::string text;
    for (const PluginInfo &info : kPluginKinds) {
        text += (text.empty() ? "" : ", ") + std::string(info.shortName) + ' ' +
                std::to_string(info.imageSize);
    }
    return text;
}

bool has_image_size(const std::string &file, const DecodeOptions &options) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (image_in_part(options)) return size > options.offset.value_or(0);
    if (options.kind || options.pluginFile) return size > 0 && size <= image_size_limit(options);
    return plugin_for_image_size(size).has_value();
}

}  // namespace

std::vector<Input> collect_inputs(const std::vector<std::string> &inputs,
                                  const LotSelection &selection) {
    const OwnFiles own(selection.outputs);
    std::vector<Input> all;
    Walk walk{selection, own, {}, {}};
    for (const auto &input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (st.st_ino != 0 && own.is_own(id_of(st))) {
                std::cerr << "zubcal: " << file_name_text(input)
                          << ": an output of this run, not taken as an input\n";
                continue;
            }
            all.push_back({input, image_file_problem(input, selection.maxSize)});
            continue;
        }
        DIR *probe = ::opendir(input.c_str());
        if (probe == nullptr) {
            throw Error(file_name_text(input),
                        std::string("cannot open folder: ") + std::strerror(errno));
        }
        ::closedir(probe);
        if (!walk.walked.insert(id_of(st)).second) {
            continue;
        }
        walk.found.clear();
        walk_folder(input, id_of(st), {}, walk);
        std::sort(walk.found.begin(), walk.found.end(),
                  [](const Input &a, const Input &b) { return a.path < b.path; });
        all.insert(all.end(), walk.found.begin(), walk.found.end());
    }
    return all;
}

void require_an_image_size(const std::vector<std::string> &named, const std::vector<Input> &inputs,
                           const LotSelection &selection, const DecodeOptions &options) {
    // A lot's first file is nearly always an image: one stat.
    for (const auto &input : inputs) {
        if (input.problem.empty() && has_image_size(input.path, options)) return;
    }
    std::string given = named.empty() ? std::string("the inputs") : file_name_text(named[0]);
    if (named.size() > 1) given += " and " + std::to_string(named.size() - 1) + " more";
    const std::string sizes = " (" + kind_sizes_text(options) + ")";
    std::string found;
    if (inputs.empty()) {
        found = selection.globs.empty() ? "no files found" : "no file matches --glob";
    } else if (inputs.size() == 1 && named.size() == 1 && inputs[0].path == named[0]) {
        // A single file named: what is wrong with it, as decode says it.
        struct stat st {};
        if (!inputs[0].problem.empty()) {
            found = inputs[0].problem;
        } else if (::stat(named[0].c_str(), &st) != 0) {
            found = std::string("cannot read: ") + std::strerror(errno);
        } else if (image_in_part(options) || options.kind || options.pluginFile) {
            found = std::to_string(st.st_size) + " bytes, not an image's size" + sizes;
        } else {
            found = size_distance_text(static_cast<uint64_t>(st.st_size));
        }
    } else if (inputs.size() == 1) {
        found = "its one file has the size of no image" + sizes;
    } else {
        found = "none of the " + std::to_string(inputs.size()) + " files has the size of an image" +
                sizes;
    }
    throw Error(given, found);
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

}  // namespace zubcal
