#include "zub_cal_host/load/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "zub_cal_host/load/guarded_image.h"
#include "zub_cal_host/text/text_escape.h"

namespace zubcal {
namespace {

constexpr const char *kDebugProperty = "persist.vendor.camera.cal.debug";
constexpr const char *kDumpDir = "data/vendor/camera";

// Sets an environment variable while alive and puts back what was there.
class ScopedEnv {
  public:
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
    const char *name_;
    std::string old_;
    bool had_ = false;
};

// A temporary device root with the dump folder and a property file.
class DeviceRoot {
  public:
    explicit DeviceRoot(bool debug) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "zubcal_device_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            throw Error(std::string("cannot create a private device root: ") +
                        std::strerror(errno));
        }
        root_ = tmpl;
        std::filesystem::create_directories(dumpDir());
        std::ofstream(properties()) << kDebugProperty << '=' << (debug ? 1 : 0) << '\n';
    }
    ~DeviceRoot() {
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

std::vector<DumpFile> list_dumps(const std::filesystem::path &dir) {
    std::vector<DumpFile> dumps;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code sizeError;
        const uintmax_t size = entry.file_size(sizeError);
        dumps.push_back({entry.path().filename().string(), sizeError ? 0 : size});
    }
    std::sort(dumps.begin(), dumps.end(),
              [](const DumpFile &a, const DumpFile &b) { return a.name < b.name; });
    return dumps;
}

void keep_dumps(const std::filesystem::path &from, const std::vector<DumpFile> &dumps,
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

// Whole EEPROM chips are read out as powers of two from 8 KiB up.
bool is_chip_size(uint64_t size) {
    return size >= 8 * 1024 && size <= kNamedPluginImageLimit && (size & (size - 1)) == 0;
}

// The first bytes of files that are often mistaken for an image.
struct Signature {
    std::string_view magic;
    const char *kind;
};
constexpr Signature kSignatures[] = {
    {"\xFF\xD8\xFF", "a JPEG picture"},
    {"\x89PNG\r\n\x1A\n", "a PNG picture"},
    {"PK\x03\x04", "a ZIP archive"},
    {"PK\x05\x06", "a ZIP archive"},
    {"\x7F"
     "ELF",
     "an ELF program or library"},
    {"%PDF-", "a PDF document"},
    {"\x1F\x8B", "a gzip archive"},
};

std::string bytes_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// "a dw image (5351)", "an otp image (6027)".
std::string kind_image_text(const PluginInfo &info) {
    return (info.shortName.front() == 'o' ? "an " : "a ") + std::string(info.shortName) +
           " image (" + std::to_string(info.imageSize) + ")";
}

std::string size_problem(uint64_t size, size_t maxSize, std::span<const uint8_t> head) {
    if (maxSize < kNamedPluginImageLimit) {
        return unknown_size_text(size, head);
    }
    return std::to_string(size) + " bytes is more than any calibration image (at most " +
           std::to_string(maxSize) + ")";
}

const char *file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a directory";
    return "not a regular file";
}

}  // namespace

std::string size_distance_text(uint64_t size) {
    std::string text = std::to_string(size) + " bytes is the size of no image kind:";
    const char *separator = " ";
    for (const PluginKind kind : {PluginKind::Dw9763S5k3l6, PluginKind::S5k4h7Otp}) {
        const PluginInfo &info = plugin_info(kind);
        const bool shorter = size < info.imageSize;
        const uint64_t distance = shorter ? info.imageSize - size : size - info.imageSize;
        text += separator + bytes_text(distance) + (shorter ? " short of " : " over ") +
                kind_image_text(info);
        separator = ", ";
    }
    return text;
}

const char *known_file_kind(std::span<const uint8_t> head) {
    const std::string_view start(reinterpret_cast<const char *>(head.data()), head.size());
    for (const auto &signature : kSignatures) {
        if (start.starts_with(signature.magic)) {
            return signature.kind;
        }
    }
    return nullptr;
}

std::string unknown_size_text(uint64_t size, std::span<const uint8_t> head) {
    if (const char *kind = known_file_kind(head)) {
        return size_distance_text(size) + "; it starts like " + kind + ", not a calibration image";
    }
    if (is_chip_size(size)) {
        return size_distance_text(size) + "; " + kWholeChipAdvice;
    }
    return size_distance_text(size) + "; name a plug-in with --plugin";
}

std::pair<std::filesystem::path, std::string> choose_plugin(uint32_t imageSize,
                                                            const DecodeOptions &options,
                                                            std::span<const uint8_t> head) {
    if (options.pluginFile) {
        const auto byName = plugin_by_name(options.pluginFile->filename().string());
        return {*options.pluginFile, byName ? std::string(plugin_info(*byName).shortName)
                                            : options.pluginFile->filename().string()};
    }
    std::optional<PluginKind> kind = options.kind;
    if (!kind) {
        kind = plugin_for_image_size(imageSize);
    }
    if (!kind) {
        throw Error(unknown_size_text(imageSize, head));
    }
    return {plugin_path(*kind), std::string(plugin_info(*kind).shortName)};
}

namespace {

template <class Record, class Slot>
void call_slot(Slot slot, const uint8_t *image, uint32_t size, std::optional<Record> &out) {
    if (slot == nullptr) {
        return;
    }
    out.emplace();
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
    for (const auto &word : kStatusWords) {
        result.status.*word.field = NOT_AVAILABLE;
    }
    if (table.get_cal_status != nullptr) {
        table.get_cal_status(&result.status);
    }
}

std::vector<StatusWord> DecodeResult::decodedBlocks() const {
    std::vector<StatusWord> blocks;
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
    return !blocks.empty() && std::all_of(blocks.begin(), blocks.end(), [&](const StatusWord &w) {
        return status.*w.field == OK;
    });
}

size_t image_size_limit(const DecodeOptions &options) {
    if (options.pluginFile || options.kind || options.offset || options.length) {
        return kNamedPluginImageLimit;
    }
    return std::max(plugin_info(PluginKind::Dw9763S5k3l6).imageSize,
                    plugin_info(PluginKind::S5k4h7Otp).imageSize);
}

std::string image_file_problem(const std::filesystem::path &file, size_t maxSize) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return std::string("cannot read: ") + std::strerror(errno);
    }
    return image_file_problem(st, maxSize);
}

std::string image_file_problem(const struct stat &st, size_t maxSize,
                               std::span<const uint8_t> head) {
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<uint64_t>(st.st_size);
        return size > maxSize ? size_problem(size, maxSize, head) : std::string();
    }
    if (S_ISDIR(st.st_mode)) {
        return "is a directory";
    }
    return std::string("is ") + file_kind(st.st_mode) + ", not an image file";
}

std::vector<uint8_t> read_image_file(const std::filesystem::path &file, size_t maxSize) {
    const std::string name = file_name_text(file);
    // A regular file too large is judged once open, where its first bytes
    // can name what it is.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Error(name, image_file_problem(file, maxSize));
    }
    std::vector<uint8_t> bytes;
    bytes.resize(read_image_file_into(file, name, maxSize, bytes));
    return bytes;
}

size_t read_image_file_into(const std::filesystem::path &file, const std::string &name,
                            size_t maxSize, std::vector<uint8_t> &buffer) {
    // O_NONBLOCK: should the file have been swapped for a FIFO since it was
    // looked at, opening it does not wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw Error(name, std::string("cannot read: ") + std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw Error(name, std::string("cannot read: ") + std::strerror(errno));
    }
    if (const std::string problem = image_file_problem(st, maxSize); !problem.empty()) {
        uint8_t head[8] = {};
        const ssize_t got = S_ISREG(st.st_mode) ? ::pread(fd, head, sizeof head, 0) : 0;
        throw Error(name, image_file_problem(st, maxSize, {head, got > 0 ? size_t(got) : 0}));
    }
    // One byte more than allowed tells a file that grew meanwhile. A read of
    // a regular file that comes back short has met the file's end, so an
    // image takes one read.
    const size_t limit = maxSize + 1;
    const size_t expected = static_cast<size_t>(st.st_size) + 1;
    size_t done = 0;
    while (done < limit) {
        if (std::min(buffer.size(), limit) == done) {
            buffer.resize(std::min(std::max({expected, done * 2, size_t{4096}}), limit));
        }
        const size_t asked = std::min(buffer.size(), limit) - done;
        const ssize_t n = ::read(fd, buffer.data() + done, asked);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Error(name, std::string("cannot read: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < asked) {
            break;
        }
    }
    if (done > maxSize) {
        throw Error(name, size_problem(done, maxSize, {buffer.data(), std::min<size_t>(done, 8)}) +
                              " (it grew while being read)");
    }
    return done;
}

std::span<const uint8_t> image_in_file(std::span<const uint8_t> file,
                                       const DecodeOptions &options) {
    if (!options.offset && !options.length) {
        return file;
    }
    const uint64_t size = file.size();
    const uint64_t offset = options.offset.value_or(0);
    const std::string within = "the file holds " + bytes_text(size);
    if (offset > size) {
        throw Error("offset " + std::to_string(offset) + " lies past the end (" + within + ")");
    }
    uint64_t length = size - offset;
    std::string what = "the image from offset " + std::to_string(offset);
    if (options.length) {
        length = *options.length;
        what += ", " + bytes_text(length) + " long,";
    } else if (options.kind) {
        const PluginInfo &info = plugin_info(*options.kind);
        length = info.imageSize;
        what = kind_image_text(info) + " from offset " + std::to_string(offset);
    } else if (!options.pluginFile && !plugin_for_image_size(length)) {
        throw Error("from offset " + std::to_string(offset) + " to the end, " +
                    size_distance_text(length) + "; give --length, or --plugin dw or otp");
    }
    if (length > size - offset) {
        throw Error(what + " runs past the end (" + within + ")");
    }
    return file.subspan(offset, length);
}

DecodeResult decode_image(std::span<const uint8_t> image, const DecodeOptions &options) {
    DecodeResult result;
    result.imageSize = static_cast<uint32_t>(image.size());
    auto [pluginFile, pluginName] = choose_plugin(result.imageSize, options, image);
    result.pluginFile = pluginFile;
    result.pluginName = pluginName;

    DeviceRoot device(options.debug);
    ScopedEnv sysroot("ZUB_CAL_SYSROOT", device.root().string());
    ScopedEnv properties("ZUB_CAL_PROPERTIES", device.properties().string());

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
    result.dumps = list_dumps(device.dumpDir());
    if (options.keepDumps) {
        keep_dumps(device.dumpDir(), result.dumps, *options.keepDumps);
    }
    return result;
}

Json log_line_json(const LogLine &line) {
    return {
        {"priority", line.priority},          {"tag", line.tag},
        {"function", line.function},          {"line", line.sourceLine},
        {"message", utf8_text(line.message)},
    };
}

Json decode_json(const DecodeResult &result) {
    Json records = Json::object();
    if (result.mnf) records["MnfData"] = record_json(*result.mnf);
    if (result.wb) records["WBData"] = record_json(*result.wb);
    if (result.af) records["AFData"] = record_json(*result.af);
    if (result.lsc) records["LSCData"] = record_json(*result.lsc);
    if (result.pdaf) records["PDAFData"] = record_json(*result.pdaf);
    Json blocks = Json::array();
    for (const auto &word : result.decodedBlocks()) {
        blocks.push_back(word.name);
    }
    Json log = Json::array();
    for (const auto &line : result.log) {
        log.push_back(log_line_json(line));
    }
    Json dumps = Json::array();
    for (const auto &dump : result.dumps) {
        dumps.push_back({{"name", dump.name}, {"size", dump.size}});
    }
    return {
        {"plugin", result.pluginName},
        {"pluginFile", file_name_text(result.pluginFile.filename())},
        {"imageSize", result.imageSize},
        {"ok", result.allOk()},
        {"decoded", blocks},
        {"status", record_json(result.status)},
        {"records", records},
        {"log", log},
        {"dumps", dumps},
    };
}

}  // namespace zubcal
