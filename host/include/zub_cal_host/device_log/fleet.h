// Many devices' logs at once, one bug report each: how many came out all OK,
// how many failed each block, and the failures grouped by their evidence.
// The same computed CRC on many devices means the same bytes: one bad
// programming batch rather than random corruption.
#pragma once

#include <zub_cal_host/device_log/device_decode.h>
#include <zub_cal_host/text/record_json.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace zubcal {

struct FleetDevice {
    std::string source;                      // the bug report's file name as text
    std::string deviceSerial;                // from the bug report, when it carries it
    std::vector<std::string> moduleSerials;  // as the manufacturing decoder logged them
    std::vector<std::string> failures;       // "wbStatus LIMIT_FAILURE"
    size_t decodes = 0;
};

struct FleetGroup {
    std::string word;      // "wbStatus"
    std::string status;    // "CRC_FAILURE"
    std::string evidence;  // what the devices share: "wb computed CRC 0x1234"
    std::string text;      // the explanation of the first device
    std::vector<std::string> devices;
    std::vector<std::string> serials;
};

struct FleetSummary {
    std::vector<FleetDevice> devices;
    size_t allOk = 0;
    size_t withoutLines = 0;                 // logs with no calibration line at all
    std::map<std::string, size_t> outcomes;  // "wbStatus LIMIT_FAILURE" -> devices
    std::vector<FleetGroup> groups;          // most devices first
};

class FleetTally {
  public:
    // One device: every decode its log held.
    void add_device(const std::string &source, const std::string &deviceSerial,
                    const std::vector<DeviceDecode> &decodes);
    const FleetSummary &summary();

  private:
    FleetSummary summary_;
    std::map<std::string, size_t> groupIndex_;
    bool sorted_ = false;
};

std::string fleet_text(const FleetSummary &summary);
Json fleet_json(const FleetSummary &summary);

}  // namespace zubcal
