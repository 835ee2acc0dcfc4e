/*
 * Gathers the decodes of many devices into groups that failed in the same way, and renders the
 * result as text or JSON. For each call with a non-zero status, add_device joins the outcome and
 * its evidence into a key, and groupIndex_ maps that key to a position in summary_.groups.
 * summary() puts the largest groups first and rebuilds the index, so more devices can be added
 * after it has been called. fleet_text and fleet_json only read the finished summary.
 */
#include <zub_cal_host/device_log/fleet.h>
#include <zub_cal_host/text/number_text.h>
#include <zub_cal_host/text/text_escape.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "crc_hex.h"

namespace zubcal {
namespace {

// What two devices must share to have failed the same way.
std::string signature(const DecoderCall &call, const DeviceDecode &decode) {
    // The tests go from the most specific evidence to the least: a wrong read size, the first
    // failing CRC, the searched pages, then the explanation's text. The first that applies decides
    // the group.
    if (call.sizeReceived) return "read " + std::to_string(*call.sizeReceived) + " bytes";
    for (const LoggedCrc &crc : call.crcs) {
        // The computed value is used because equal bytes give equal values on different devices.
        // fleet_text looks for the words "computed CRC", so the wording here and there must stay
        // the same.
        if (!crc.matches) return crc.block + " computed CRC " + crc_hex(crc.computed);
    }
    // A call that found the load's search already made shares the evidence
    // of the call in this decode that made it.
    const PageSearch *search = call.pageSearch ? &*call.pageSearch : nullptr;
    // Only lens shading is told apart from the rest, so the other decoders look for a search made
    // by a decoder that is not lens shading either.
    if (search != nullptr && search->pages.empty()) {
        const bool lsc = call.decoder == Decoder::Lsc;
        for (const DecoderCall &other : decode.calls) {
            if (other.pageSearch && !other.pageSearch->pages.empty() &&
                (other.decoder == Decoder::Lsc) == lsc) {
                // The loop does not stop here, so if several calls qualify the last one supplies
                // the pages.
                search = &*other.pageSearch;
            }
        }
    }
    if (search != nullptr && !search->chosen && !search->pages.empty()) {
        std::string pages;
        for (const LoggedCrc &crc : search->pages) {
            // A page whose CRC holds is written without its value. Good pages can differ from one
            // module to the next, and their values would split devices that failed alike.
            pages += (pages.empty() ? "" : ", ") +
                     (crc.matches ? std::string("CRC holds") : "CRC " + crc_hex(crc.computed));
        }
        return "pages: " + pages;
    }
    for (const Explanation &e : decode.explanations) {
        if (call.decoder && e.block == decoder_name(*call.decoder)) return e.text;
    }
    return "no further evidence";
}

// Takes the first entry for the block, so the order in explain_decode decides which text a group
// shows. An empty result makes fleet_text leave the line out.
std::string explanation_for(const DecoderCall &call, const DeviceDecode &decode) {
    const std::string block =
        call.decoder ? std::string(decoder_name(*call.decoder)) : std::string("image");
    for (const Explanation &e : decode.explanations) {
        if (e.block == block) return e.text;
    }
    return {};
}

}  // namespace

void FleetTally::add_device(const std::string &source, const std::string &deviceSerial,
                            const std::vector<DeviceDecode> &decodes) {
    // A new device can change the group sizes, so the next call of summary() has to sort again.
    sorted_ = false;
    FleetDevice device;
    device.source = source;
    device.deviceSerial = deviceSerial;
    device.decodes = decodes.size();
    // Keys already counted for this device. A log with several decodes of the same failure then
    // adds the device to the group only once.
    std::set<std::string> failures;
    // Serials are gathered in a pass of their own because the failures below may need the first
    // one, which can appear in a later call than the failure itself.
    for (const DeviceDecode &decode : decodes) {
        for (const DecoderCall &call : decode.calls) {
            if (!call.serialNumber.empty() &&
                std::find(device.moduleSerials.begin(), device.moduleSerials.end(),
                          call.serialNumber) == device.moduleSerials.end()) {
                device.moduleSerials.push_back(call.serialNumber);
            }
        }
    }
    for (const DeviceDecode &decode : decodes) {
        for (const DecoderCall &call : decode.calls) {
            if (!call.decoder || !call.status || *call.status == 0) continue;
            // The decoder's number is used as the index of its status word, so the two must keep
            // the same order.
            const std::string word(status_word_name(static_cast<size_t>(*call.decoder)));
            const std::string outcome = word + " " + status_name(*call.status);
            const std::string evidence = signature(call, decode);
            // The line break keeps the outcome and the evidence apart. summary() builds the same
            // key again, so a change here must be made there too.
            const std::string key = outcome + "\n" + evidence;
            // The current size is the position the new group is about to take, so the push has to
            // follow before anything else is added.
            auto [at, added] = groupIndex_.emplace(key, summary_.groups.size());
            if (added) {
                summary_.groups.push_back({word,
                                           status_name(*call.status),
                                           evidence,
                                           explanation_for(call, decode),
                                           {},
                                           {}});
            }
            // Taken after the push, which may move the vector's contents and leave an earlier
            // reference dangling.
            FleetGroup &group = summary_.groups[at->second];
            if (failures.insert(key).second) {
                group.devices.push_back(source);
                const std::string serial = !deviceSerial.empty() ? deviceSerial
                                           : device.moduleSerials.empty()
                                               ? std::string()
                                               : device.moduleSerials.front();
                // A device without any serial adds nothing here, so `serials` can be shorter than
                // `devices` and the two cannot be paired by position.
                if (!serial.empty()) group.serials.push_back(serial);
            }
            // The outcome is kept without its evidence, so one block that failed in two ways
            // counts once in the outcome totals.
            if (std::find(device.failures.begin(), device.failures.end(), outcome) ==
                device.failures.end()) {
                device.failures.push_back(outcome);
            }
        }
    }
    // A device without decodes has no failures either, so it must be caught first or it would be
    // counted as all OK.
    if (decodes.empty()) {
        ++summary_.withoutLines;
    } else if (device.failures.empty()) {
        ++summary_.allOk;
    }
    for (const std::string &failure : device.failures) ++summary_.outcomes[failure];
    summary_.devices.push_back(std::move(device));
}

// The reference is to the tally's own data, which a later add_device changes.
const FleetSummary &FleetTally::summary() {
    if (!sorted_) {
        // The stable sort leaves groups of equal size in the order in which they were first seen.
        std::stable_sort(summary_.groups.begin(), summary_.groups.end(),
                         [](const FleetGroup &a, const FleetGroup &b) {
                             return a.devices.size() > b.devices.size();
                         });
        // Sorting moves the groups, so the stored positions no longer hold. Without the rebuild
        // the next add_device would put devices into the wrong groups.
        groupIndex_.clear();
        for (size_t i = 0; i < summary_.groups.size(); ++i) {
            const FleetGroup &g = summary_.groups[i];
            groupIndex_[g.word + " " + g.status + "\n" + g.evidence] = i;
        }
        sorted_ = true;
    }
    return summary_;
}

std::string fleet_text(const FleetSummary &s) {
    std::string out = count_text(s.devices.size(), "device", "devices") + ": " +
                      std::to_string(s.allOk) + " all OK";
    if (s.withoutLines > 0) {
        out += ", " + std::to_string(s.withoutLines) + " without calibration lines";
    }
    out += "\n";
    for (const auto &[outcome, count] : s.outcomes) {
        out += "  " + std::to_string(count) + " " + outcome + "\n";
    }
    if (!s.groups.empty()) out += "failures by evidence:\n";
    for (const FleetGroup &g : s.groups) {
        out += "  " + count_text(g.devices.size(), "device", "devices") + ": " + g.word + " " +
               g.status + ", " + printable_text(g.evidence) + "\n";
        if (!g.text.empty()) out += "    " + printable_text(g.text) + "\n";
        // The remark needs at least two devices. Evidence from a page search begins with "pages:"
        // and does not contain these words, so it gets no remark.
        if (g.devices.size() > 1 && g.evidence.find("computed CRC") != std::string::npos) {
            out +=
                "    the same computed CRC on several devices: the same bytes, one "
                "programming batch rather than random corruption\n";
        }
        std::string serials;
        for (const std::string &serial : g.serials) {
            serials += (serials.empty() ? "" : " ") + printable_text(serial);
        }
        if (!serials.empty()) out += "    serials: " + serials + "\n";
        std::string devices;
        for (const std::string &device : g.devices) {
            devices += (devices.empty() ? "" : " ") + device;
        }
        out += "    logs: " + devices + "\n";
    }
    return out;
}

Json fleet_json(const FleetSummary &s) {
    Json j;
    j["devices"] = s.devices.size();
    j["all_ok"] = s.allOk;
    j["without_lines"] = s.withoutLines;
    // Created as an object so that a fleet without failures gives {} and not null. The arrays
    // below are made explicitly for the same reason.
    Json outcomes = Json::object();
    for (const auto &[outcome, count] : s.outcomes) outcomes[outcome] = count;
    j["outcomes"] = outcomes;
    Json groups = Json::array();
    for (const FleetGroup &g : s.groups) {
        Json serials = Json::array();
        for (const auto &serial : g.serials) serials.push_back(utf8_text(serial));
        groups.push_back({{"word", g.word},
                          {"status", g.status},
                          {"evidence", utf8_text(g.evidence)},
                          {"explanation", utf8_text(g.text)},
                          {"device_count", g.devices.size()},
                          {"devices", g.devices},
                          {"serials", serials}});
    }
    j["groups"] = groups;
    Json devices = Json::array();
    for (const FleetDevice &d : s.devices) {
        Json serials = Json::array();
        for (const auto &serial : d.moduleSerials) serials.push_back(utf8_text(serial));
        // An unknown device serial becomes null, which a reader can tell from text.
        devices.push_back(
            {{"source", d.source},
             {"device_serial",
              d.deviceSerial.empty() ? Json(nullptr) : Json(utf8_text(d.deviceSerial))},
             {"module_serials", serials},
             {"decodes", d.decodes},
             {"failures", d.failures}});
    }
    j["device_list"] = devices;
    return j;
}

}  // namespace zubcal
