#include "plugin_fuzzer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zub_cal_host/load/guarded_image.h>
#include <zub_cal_host/load/plugin_state_snapshot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "fuzz_input.h"

namespace zubcal::fuzz {
namespace {

int reportFd = STDERR_FILENO;

// A fresh instance at least this often, so that no state lives longer than
// a bounded run of inputs (a crash needs at most this many to reproduce).
constexpr unsigned kResetEvery = 256;

// Bytes behind each host record that no call may touch.
constexpr size_t kCanaryBytes = 64;
constexpr size_t kLargestRecord = sizeof(PDAFData);

constexpr std::array<std::pair<int32_t CalStatus::*, const char *>, 8> kWords{{
    {&CalStatus::mnfStatus, "mnfStatus"},
    {&CalStatus::wbStatus, "wbStatus"},
    {&CalStatus::afStatus, "afStatus"},
    {&CalStatus::lsStatus, "lsStatus"},
    {&CalStatus::pdafStatus, "pdafStatus"},
    {&CalStatus::dualStatus, "dualStatus"},
    {&CalStatus::oisStatus, "oisStatus"},
    {&CalStatus::stereoCalStatus, "stereoCalStatus"},
}};

// An image of the wrong size: the decoder must not read a byte of it, so
// none of its bytes can be read.
class NoAccessImage {
  public:
    explicit NoAccessImage(uint32_t size) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        length_ = std::max<size_t>(page, (size + page - 1) / page * page);
        mapping_ = ::mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping_ == MAP_FAILED) {
            report_finding("cannot map an inaccessible image");
        }
    }
    ~NoAccessImage() { ::munmap(mapping_, length_); }
    NoAccessImage(const NoAccessImage &) = delete;
    NoAccessImage &operator=(const NoAccessImage &) = delete;
    const uint8_t *data() const { return static_cast<const uint8_t *>(mapping_); }

  private:
    void *mapping_ = nullptr;
    size_t length_ = 0;
};

void call_slot(const EEPROMLibraryAPIs &t, Slot slot, const uint8_t *image, uint32_t size,
               void *record) {
    switch (slot) {
        case Slot::Mnf:
            t.format_mnf_data(image, size, static_cast<MnfData *>(record));
            break;
        case Slot::Af:
            t.format_afc(image, size, static_cast<AFData *>(record));
            break;
        case Slot::Wb:
            t.format_wbdata(image, size, static_cast<WBData *>(record));
            break;
        case Slot::Lsc:
            t.format_lsc(image, size, static_cast<LSCData *>(record));
            break;
        case Slot::Pdaf:
            t.format_pdaf(image, size, static_cast<PDAFData *>(record));
            break;
    }
}

}  // namespace

void initialize_reporting() {
    const int fd = ::dup(STDERR_FILENO);
    if (fd >= 0) {
        reportFd = fd;
    }
}

void report_finding(const std::string &what) {
    const std::string line = "==zub_cal fuzz== broken rule: " + what + "\n";
    [[maybe_unused]] ssize_t ignored = ::write(reportFd, line.data(), line.size());
    std::abort();
}

bool finite_floats(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float f;
        std::memcpy(&f, bytes.data() + i, 4);
        if (!std::isfinite(f)) {
            return false;
        }
    }
    return true;
}

bool all_bytes(std::span<const uint8_t> bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

bool terminated(std::span<const uint8_t> field) {
    return std::find(field.begin(), field.end(), uint8_t{0}) != field.end();
}

struct PluginFuzzer::State {
    PluginRules &rules;
    uint32_t expectedSize;
    FuzzDevice device;
    std::optional<Plugin> plugin;
    std::optional<PluginStateSnapshot> snapshot;
    EEPROMLibraryAPIs table{};
    CalStatus status{};  // the last report
    unsigned sinceReset = 0;
    alignas(16) std::array<uint8_t, kLargestRecord + kCanaryBytes> record{};
    std::vector<uint8_t> first;       // a record kept for comparison
    std::vector<uint8_t> imageBytes;  // kept between inputs, so no allocation per input

    explicit State(PluginRules &r) : rules(r), expectedSize(plugin_info(r.kind()).imageSize) {}

    void freshInstance() {
        if (!plugin) {
            plugin.emplace(Plugin::load(rules.kind()));
            // Finding the library's data takes an address inside it, which
            // only the entry point hands out. With the property unset the
            // entry point leaves the debug flag at its load-time value and
            // writes nothing else of its own, so the snapshot is the state of
            // a library nobody has called.
            device.setDebugProperty(nullptr);
            const EEPROMLibraryAPIs t = plugin->apis();
            snapshot.emplace(reinterpret_cast<const void *>(t.get_cal_status));
        } else {
            snapshot->restore();
        }
        rules.freshInstance();
        sinceReset = 0;
        for (auto [word, name] : kWords) {
            status.*word = NOT_AVAILABLE;
        }
    }

    void entry(uint8_t pattern) {
        EEPROMLibraryAPIs t;
        std::memset(&t, pattern, sizeof t);
        plugin->get_apis(&t);
        rules.checkTable(t, pattern);
        table = t;
        report("the entry point");
    }

    // Fetches the status record and checks it against the last report:
    // only `changed` (if any) may differ.
    void report(const char *after, int32_t CalStatus::*changed = nullptr) {
        std::array<uint8_t, sizeof(CalStatus) + kCanaryBytes> buffer;
        buffer.fill(0x5A);
        table.get_cal_status(reinterpret_cast<CalStatus *>(buffer.data()));
        require(all_bytes(std::span(buffer).subspan(sizeof(CalStatus)), 0x5A),
                "get_cal_status wrote past the 32-byte record");
        CalStatus got;
        std::memcpy(&got, buffer.data(), sizeof got);
        for (auto [word, name] : kWords) {
            const int32_t v = got.*word;
            require(v >= NOT_AVAILABLE && v <= UNKNOWN_FAILURE, name, " holds ", v, " after ",
                    after);
            if (rules.unusedWord(word)) {
                require(v == NOT_AVAILABLE, name, " is written by no decoder but holds ", v);
            }
            if (word != changed) {
                require(v == status.*word, name, " changed from ", status.*word, " to ", v,
                        " after ", after);
            }
        }
        status = got;
    }

    // One decoder call on a record full of `fill`; returns the status word.
    int32_t decode(const Decoder &d, const uint8_t *image, uint32_t size, uint8_t fill) {
        std::fill_n(record.begin(), d.recordSize + kCanaryBytes, fill);
        call_slot(table, d.slot, image, size, record.data());
        require(all_bytes(std::span(record).subspan(d.recordSize, kCanaryBytes), fill), d.name,
                " wrote past its ", d.recordSize, "-byte record");
        report(d.name, d.word);
        const int32_t code = status.*(d.word);
        require(code >= OK && code <= UNKNOWN_FAILURE && (d.codes & (1u << code)) != 0, d.name,
                " reported code ", code);
        require(size == expectedSize || code == UNKNOWN_FAILURE, d.name, " reported ", code,
                " for an image of ", size, " bytes");
        require(size != expectedSize || code != UNKNOWN_FAILURE || !d.unknownMeansSize, d.name,
                " reported UNKNOWN_FAILURE for an image of the right size");
        return code;
    }

    // A call without an image or a record (or both): the decoder must refuse
    // it, write no record and touch no other word.
    void runWithNull(const Decoder &d, const uint8_t *image, uint32_t size, uint8_t fill) {
        std::fill_n(record.begin(), d.recordSize + kCanaryBytes, fill);
        call_slot(table, d.slot, image, size, nullptr);
        report(d.name, d.word);
        require(status.*(d.word) == UNKNOWN_FAILURE, d.name, " reported ", status.*(d.word),
                " without a record");
        if (image != nullptr) {
            return;
        }
        call_slot(table, d.slot, nullptr, size, record.data());
        report(d.name, d.word);
        require(status.*(d.word) == UNKNOWN_FAILURE, d.name, " reported ", status.*(d.word),
                " without an image");
        require(all_bytes(std::span(record).subspan(d.recordSize, kCanaryBytes), fill), d.name,
                " wrote past its ", d.recordSize, "-byte record");
    }

    void runDecoder(const Decoder &d, const uint8_t *image, uint32_t size, uint8_t fill,
                    bool callTwice) {
        const int32_t code = decode(d, image, size, fill);
        const bool sizeRight = size == expectedSize;
        rules.checkCall(
            Call{d, std::span(record).first(d.recordSize), fill, code, size, sizeRight});
        if (!callTwice || !rules.clearsRecords()) {
            return;
        }
        // The record is cleared first, so what it held before cannot show.
        first.assign(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(d.recordSize));
        const uint8_t otherFill = static_cast<uint8_t>(~fill);
        const int32_t again = decode(d, image, size, otherFill);
        require(again == code, d.name, " reported ", code, " then ", again, " for the same image");
        require(std::equal(first.begin(), first.end(), record.begin()), d.name,
                " left a different record for the same image");
    }
};

PluginFuzzer::PluginFuzzer(PluginRules &rules) : s_(std::make_unique<State>(rules)) {}

PluginFuzzer::~PluginFuzzer() = default;

void PluginFuzzer::run(std::span<const uint8_t> data) {
    State &s = *s_;
    const Input in = parse_input(data);
    const Control &c = in.control;

    const bool fresh = !s.plugin || c.reset || ++s.sinceReset >= kResetEvery;
    if (fresh) {
        s.freshInstance();
    }
    const uint32_t size = chosen_size(c, s.expectedSize);

    // The entry point reads the property; a HAL calls it first on a fresh
    // instance, and again here when the property changed (the calls may ask
    // for more entry calls of their own).
    bool propertyChanged = false;
    if (c.propertyText == PropertyText::Chosen) {
        propertyChanged = c.propertyFile == PropertyFile::Present
                              ? s.device.setDebugProperty(c.debugValue)
                              : s.device.setProperties(c.propertyFile, {});
    } else {
        const auto tail = tail_behind(in, size);
        std::string text(tail.begin(), tail.end());
        if (c.propertyText == PropertyText::KeyAndTail) {
            text.insert(0, "persist.vendor.camera.cal.debug=");
        }
        propertyChanged = s.device.setProperties(c.propertyFile, text);
    }
    s.device.setDumpDirectory(!c.noDumpDirectory);
    s.device.setDeviceRoot(c.deviceRoot);
    if (fresh || propertyChanged) {
        s.entry(c.recordFill);
    }

    std::vector<uint8_t> &bytes = s.imageBytes;
    bytes.assign(in.image.begin(), in.image.begin() + std::min<size_t>(in.image.size(), size));
    bytes.resize(size, 0);
    std::optional<GuardedImage> guarded;
    std::optional<NoAccessImage> hidden;
    const uint8_t *image;
    if (size == s.expectedSize) {
        if (c.seal) {
            s.rules.seal(bytes);
        }
        guarded.emplace(bytes, c.guardBefore ? Guard::Before : Guard::After);
        image = guarded->data();
    } else {
        hidden.emplace(size);
        image = hidden->data();
    }

    const auto decoders = s.rules.decoders();
    const size_t slots = decoders.size() + 2;  // then the status report, then the entry point
    for (uint8_t pick : c.calls) {
        const size_t slot = pick % slots;
        if (slot < decoders.size() && (c.nullImage || c.nullRecord)) {
            s.runWithNull(decoders[slot], c.nullImage ? nullptr : image, size, c.recordFill);
        } else if (slot < decoders.size()) {
            s.runDecoder(decoders[slot], image, size, c.recordFill, c.callTwice);
        } else if (slot == decoders.size()) {
            if (c.nullRecord) {
                s.table.get_cal_status(nullptr);
            }
            s.report("the status report");
            s.report("a second status report");
        } else {
            s.entry(static_cast<uint8_t>(c.recordFill ^ 0xFF));
        }
    }
}

}  // namespace zubcal::fuzz
