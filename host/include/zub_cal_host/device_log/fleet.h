// Many devices' logs at once, one bug report each: how many came out all OK,
// how many failed each block, and the failures grouped by their evidence.
// A device is counted once, by the serial number its bug report names. The
// groups are the populations the evidence defines: modules that read as
// erased or as zero, references never written, the same computed CRC on
// many devices (the same bytes: one bad programming batch rather than
// random corruption).
#pragma once

#include <zub_cal_host/core/json.h>
#include <zub_cal_host/device_log/device_decode.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zubcal {

struct FleetDevice {
    std::string source;                      // the bug report's file name as text
    std::vector<std::string> copies;         // further reports of the same device
    std::string deviceSerial;                // from the bug report, when it carries it
    std::vector<std::string> moduleSerials;  // as the manufacturing decoder logged them
    std::vector<std::string> failures;       // "wbStatus LIMIT_FAILURE"
    // Each report's own outcome ("FAILED", "all OK", "not proven OK", "no
    // calibration lines"): the first report's, then each copy's.
    std::vector<std::string> reportOutcomes;
    size_t decodes = 0;   // each decode once, however many reports hold it
    size_t unproven = 0;  // decodes not proven OK: unfinished, or the log cannot tell
};

struct FleetGroup {
    std::string word;      // "wbStatus"; several, comma-separated, for a whole-module population
    std::string status;    // "CRC_FAILURE"
    std::string evidence;  // what the devices share: "wb computed CRC 0x1234"
    std::string text;      // the explanation of the first device
    std::vector<std::string> devices;
    std::vector<std::string> serials;
    std::optional<LoggedCrc> crc;  // the failed CRC the devices share, when that is the evidence
    // The computed CRC is the reference that holds on the fleet's good
    // modules: the bytes are theirs, the stored reference is what differs.
    bool referenceDiffers = false;
    // Damage of one device's own (a computed CRC no other device shares).
    bool single() const;
};

struct FleetInput {
    std::string source;
    std::string problem;  // why it is not counted: "cannot read: ...", "not a log: a PNG image"
};

struct FleetSummary {
    std::vector<FleetDevice> devices;
    size_t allOk = 0;
    size_t unproven = 0;                     // no block failed, but not every decode is proven OK
    size_t withoutLines = 0;                 // logs with no calibration line at all
    std::vector<FleetInput> unreadable;      // reports that could not be read: not counted
    std::vector<FleetInput> notLogs;         // files that are no log at all: not counted
    std::vector<FleetInput> notRead;         // lines of a counted report that were not read
    std::map<std::string, size_t> outcomes;  // "wbStatus LIMIT_FAILURE" -> devices
    std::vector<FleetGroup> groups;          // most devices first
};

class FleetTally {
  public:
    // One device: every decode its log held.
    // A second report of a device already counted adds to that device.
    void add_device(const std::string &source, const std::string &deviceSerial,
                    const std::vector<DeviceDecode> &decodes);
    void add_unreadable(const std::string &source, const std::string &problem);
    void add_not_a_log(const std::string &source, const std::string &what);
    // Lines of a report that were not read (tagged as ours but for the
    // case): said beside its device, which is counted as its lines tell.
    void add_not_read(const std::string &source, const std::string &what);
    const FleetSummary &summary();

  private:
    void count_device(FleetDevice &device, bool hadLines, bool unproven);
    FleetSummary summary_;
    std::map<std::string, size_t> groupIndex_;
    std::map<std::string, size_t> bySerial_;              // device serial -> devices index
    std::map<size_t, std::set<std::string>> deviceKeys_;  // the groups each device is in
    std::vector<bool> hadLines_, hadUnproven_;
    std::map<std::string, std::set<uint32_t>> heldReferences_;
    std::map<size_t, std::set<std::string>>
        decodeKeys_;  // the decodes each device counted  // block -> references that held
    bool sorted_ = false;
};

std::string fleet_text(const FleetSummary &summary);
Json fleet_json(const FleetSummary &summary);

}  // namespace zubcal
