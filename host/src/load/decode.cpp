/*
 * Decodes a calibration image by running a vendor plug-in on it and gathering what it produces.
 * decode_image picks the plug-in, sets up a temporary device root and points the environment at
 * it, loads the plug-in, and then calls its entry points while the log is captured. The records,
 * statuses, log and list of dump files all end up in one DecodeResult. The temporary root is
 * deleted when decode_image returns, so dump files that are to be kept have to be copied out
 * before that.
 */
#include "zub_cal_host/load/decode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "zub_cal_host/core/text_escape.h"
#include "zub_cal_host/load/guarded_image.h"
#include "zub_cal_host/load/image_file.h"

namespace zubcal {
namespace {

constexpr const char *kDebugProperty = "persist.vendor.camera.cal.debug";
// Has to stay relative: joining an absolute path to root_ would replace the root, and the folder
// would be made on the host itself.
constexpr const char *kDumpDir = "data/vendor/camera";

// Sets an environment variable while alive and puts back what was there.
class ScopedEnv {
  public:
    // The old value is copied into a string because the pointer getenv returns may no longer be
    // good after setenv.
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char *name_;
    std::string old_;
    // Tells a variable that was unset from one that was set but empty, so that the destructor
    // unsets the first and restores the second.
    bool had_ = false;
};

// A temporary device root with the dump folder and a property file.
class DeviceRoot {
  public:
    explicit DeviceRoot(bool debug) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "zubcal_device_XXXXXX").string();
        // mkdtemp replaces the X's in tmpl itself and creates the folder for this user only, so
        // concurrent runs do not share a root.
        if (::mkdtemp(tmpl.data()) == nullptr) {
            throw Error(std::string("cannot create a private device root: ") +
                        std::strerror(errno));
        }
        root_ = tmpl;
        std::filesystem::create_directories(dumpDir());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a plug-in can read it. With debug on it reads
        // persist.vendor.camera.cal.debug=1.
        std::ofstream(properties()) << kDebugProperty << '=' << (debug ? 1 : 0) << '\n';
    }
    ~DeviceRoot() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    DeviceRoot(const DeviceRoot &) = delete;
    DeviceRoot &operator=(const DeviceRoot &) = delete;

    const std::filesystem::path &root() const { return root_; }
    std::filesystem::path dumpDir() const { return root_ / kDumpDir; }
    std::filesystem::path properties() const { return root_ / "build.prop"; }

  private:
    std::filesystem::path root_;
};

}  // namespace

// A folder that is missing or cannot be opened gives an empty list, not an error, and an entry
// whose size cannot be read is listed with size 0.
std::vector<DumpFile> list_dump_files(const std::filesystem::path &dir) {
    std::vector<DumpFile> dumps;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code sizeError;
        const uintmax_t size = entry.file_size(sizeError);
        dumps.push_back({entry.path().filename().string(), sizeError ? 0 : size});
    }
    // Directory order is unspecified; sorting by name makes the list the same from run to run.
    std::sort(dumps.begin(), dumps.end(),
              [](const DumpFile &a, const DumpFile &b) { return a.name < b.name; });
    return dumps;
}

// Creates the target folder if needed and replaces files of the same name. The first failure
// throws, leaving the copies already made in place.
void keep_dump_files(const std::filesystem::path &from, const std::vector<DumpFile> &dumps,
                     const std::filesystem::path &to) {
    std::error_code ec;
    std::filesystem::create_directories(to, ec);
    if (ec) {
        throw Error(to.string(), "cannot create: " + ec.message());
    }
    for (const auto &dump : dumps) {
        std::filesystem::copy_file(from / dump.name, to / dump.name,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            throw Error((to / dump.name).string(), "cannot write: " + ec.message());
        }
    }
}

// A plug-in file named by the user wins over a kind, and a kind over the image's size. The first
// bytes serve only to explain a size that matches nothing.
std::pair<std::filesystem::path, std::string> choose_plugin(uint32_t imageSize,
                                                            const DecodeOptions &options,
                                                            std::span<const uint8_t> head) {
    if (options.pluginFile) {
        // A file with a known plug-in name is reported by its short name, any other by its file
        // name.
        const auto byName = plugin_by_name(options.pluginFile->filename().string());
        return {*options.pluginFile, byName ? std::string(plugin_info(*byName).shortName)
                                            : options.pluginFile->filename().string()};
    }
    std::optional<PluginKind> kind = options.kind;
    if (!kind) {
        kind = plugin_for_image_size(imageSize);
    }
    if (!kind) {
        throw Error(unknown_size_text(imageSize, head, options.words));
    }
    return {plugin_path(*kind), std::string(plugin_info(*kind).shortName)};
}

namespace {

template <class Record, class Slot>
void call_slot(Slot slot, const uint8_t *image, uint32_t size, std::optional<Record> &out) {
    // A slot the plug-in does not offer leaves the optional empty, which decodedBlocks later takes
    // to mean that the block was not decoded.
    if (slot == nullptr) {
        return;
    }
    out.emplace();
    // Cleared bytewise, so fields the plug-in does not write read as zero, not as leftovers.
    // Record must be a plain C struct for this.
    std::memset(&*out, 0, sizeof(Record));
    slot(image, size, &*out);
}

}  // namespace

void call_slots(const Plugin &plugin, const uint8_t *image, uint32_t size, DecodeResult &result) {
    EEPROMLibraryAPIs table{};
    plugin.get_apis(&table);
    call_slot(table.format_mnf_data, image, size, result.mnf);
    call_slot(table.format_wbdata, image, size, result.wb);
    call_slot(table.format_afc, image, size, result.af);
    call_slot(table.format_lsc, image, size, result.lsc);
    call_slot(table.format_pdaf, image, size, result.pdaf);
    // Preset so that a plug-in without get_cal_status, or one that fills only some words, leaves a
    // definite value. The statuses are asked for last, once the decoders have run.
    for (const auto &word : kStatusWords) {
        result.status.*word.field = NOT_AVAILABLE;
    }
    if (table.get_cal_status != nullptr) {
        table.get_cal_status(&result.status);
    }
}

std::vector<StatusWord> DecodeResult::decodedBlocks() const {
    std::vector<StatusWord> blocks;
    // Has to follow the order of kStatusWords, as the index is all that links the two. If only mnf
    // and lsc ran, entries 0 and 3 are returned.
    const bool ran[] = {mnf.has_value(), wb.has_value(), af.has_value(), lsc.has_value(),
                        pdaf.has_value()};
    for (size_t i = 0; i < std::size(ran); ++i) {
        if (ran[i]) {
            blocks.push_back(kStatusWords[i]);
        }
    }
    return blocks;
}

bool DecodeResult::allOk() const {
    const auto blocks = decodedBlocks();
    // all_of is true for an empty range, so without the first test a plug-in that decoded nothing
    // would count as a success.
    return !blocks.empty() && std::all_of(blocks.begin(), blocks.end(), [&](const StatusWord &w) {
        return status.*w.field == OK;
    });
}

DecodeResult decode_image(std::span<const uint8_t> image, const DecodeOptions &options) {
    DecodeResult result;
    result.imageSize = static_cast<uint32_t>(image.size());
    auto [pluginFile, pluginName] = choose_plugin(result.imageSize, options, image);
    result.pluginFile = pluginFile;
    result.pluginName = pluginName;

    // The declaration order matters. The environment must point at the root before the plug-in is
    // loaded, and destruction in reverse lets go of the plug-in first, then restores the
    // variables, then deletes the folder. The variables belong to the whole process, so decodes
    // must not overlap within it.
    DeviceRoot device(options.debug);
    ScopedEnv sysroot("ZUB_CAL_SYSROOT", device.root().string());
    ScopedEnv properties("ZUB_CAL_PROPERTIES", device.properties().string());

    // The lambda lets plugin be built inside a try block and still live to the end of the
    // function; a load failure comes out as Error.
    Plugin plugin = [&] {
        try {
            return Plugin::load(result.pluginFile);
        } catch (const std::exception &e) {
            throw Error(e.what());
        }
    }();
    // The image sits against an inaccessible page, so a read past its end
    // stops the decode instead of reading the host's memory.
    const GuardedImage guarded(image);
    result.log = capture_log([&] { call_slots(plugin, guarded.data(), guarded.size(), result); });
    result.dumps = list_dump_files(device.dumpDir());
    if (options.keepDumps) {
        keep_dump_files(device.dumpDir(), result.dumps, *options.keepDumps);
    }
    return result;
}
}  // namespace zubcal
