// The engine shared by the fuzz targets: it loads one plug-in, drives its
// slots as one input asks, and checks after every call what must hold
// whatever the image holds. Each target adds the rules of its own plug-in.
#pragma once

#include <zub_cal/eeprom_library_apis.h>
#include <zub_cal_host/load/plugin.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace zubcal::fuzz {

// Must run from LLVMFuzzerInitialize, before libFuzzer may close standard
// error (-close_fd_mask=2): keeps a way to report a broken rule.
void initialize_reporting();

// Reports a broken rule on the fuzzer's error stream and aborts, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] void report_finding(const std::string &what);

template <class... Parts>
void require(bool holds, const Parts &...parts) {
    if (!holds) {
        std::ostringstream text;
        (text << ... << parts);
        report_finding(text.str());
    }
}

enum class Slot { Mnf, Af, Wb, Lsc, Pdaf };

// A decoder slot as the engine drives it.
struct Decoder {
    Slot slot;
    const char *name;          // the table's name for the slot
    size_t recordSize;         // bytes of the host record it fills
    int32_t CalStatus::*word;  // its status word
    unsigned codes;            // bit (code) set for every code it may report
    bool unknownMeansSize;     // UNKNOWN_FAILURE only for an image of the wrong size
};

constexpr unsigned codes_of(std::initializer_list<CalStatusCode> codes) {
    unsigned bits = 0;
    for (auto c : codes) {
        bits |= 1u << c;
    }
    return bits;
}

// What one decoder call left behind.
struct Call {
    const Decoder &decoder;
    std::span<const uint8_t> record;  // recordSize bytes
    uint8_t fill;                     // what every record byte held before the call
    int32_t status;                   // the decoder's status word afterwards
    uint32_t size;                    // the image size passed
    bool sizeRight;
};

class PluginRules {
  public:
    virtual ~PluginRules() = default;
    virtual PluginKind kind() const = 0;
    virtual std::span<const Decoder> decoders() const = 0;
    // Whether no decoder of this plug-in writes the status word.
    virtual bool unusedWord(int32_t CalStatus::*word) const = 0;
    // The table after the entry point wrote into one full of `pattern`.
    virtual void checkTable(const EEPROMLibraryAPIs &table, uint8_t pattern) const = 0;
    // The record after a call; may keep what earlier calls established.
    virtual void checkCall(const Call &call) = 0;
    // Whether each decoder clears its whole record first, so that a second
    // call with the same image must leave the same bytes whatever the
    // record held before.
    virtual bool clearsRecords() const = 0;
    // Rewrites every CRC reference of an image of the expected size, so that
    // mutations of the data behind a CRC reach the decoding.
    virtual void seal(std::vector<uint8_t> &image) const = 0;
    // The instance was brought back to its just-loaded state.
    virtual void freshInstance() {}
};

class PluginFuzzer {
  public:
    explicit PluginFuzzer(PluginRules &rules);
    ~PluginFuzzer();
    void run(std::span<const uint8_t> data);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

// Every float of a filled record must be a number the host can use.
bool finite_floats(std::span<const uint8_t> bytes);
bool all_bytes(std::span<const uint8_t> bytes, uint8_t value);
// A NUL within each `width`-byte text field of `bytes`.
bool terminated(std::span<const uint8_t> field);

}  // namespace zubcal::fuzz
