/*
 * Merges the decodes of many device logs into one fleet summary, in which devices that failed on
 * the same evidence share a group. FleetTally takes one report at a time through add_device():
 * failures_of() lists the failed words of each decode, signature() reduces each to an evidence
 * text, and that text forms most of the key that finds or opens a group. The reference CRCs that
 * held are collected on the way, but compared only in summary(), since a later device may supply
 * the one that matters. summary() also orders the groups and counts the outcomes, so fleet_text()
 * and fleet_json() are meant for the summary it returns.
 */
#include <zub_cal_host/core/status_words.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/device_log/fleet.h>
#include <zub_cal_host/text/number_text.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "zub_cal_host/core/hex_text.h"

namespace zubcal {
namespace {

// What two devices must share to have failed the same way, and whether it
// is the whole module's state (erased, zero) rather than one block's.
struct Evidence {
    // Not explicit, so that the returns in signature() can build an Evidence from a braced list; a
    // lone text there means one block's state with no CRC to share.
    Evidence(std::string what, bool whole = false, std::optional<LoggedCrc> shared = std::nullopt)
        : text(std::move(what)), wholeModule(whole), crc(std::move(shared)) {}
    std::string text;
    bool wholeModule = false;
    // Set only for a plain computed CRC mismatch; summary() skips groups without it when it looks
    // for a wrong stored reference.
    std::optional<LoggedCrc> crc;
};

// Picks the evidence in a fixed order, and the first that applies wins: a wrong read size, the
// first CRC that does not match, the page search, the decode's explanation for this decoder, then
// a fixed text. The text is compared letter by letter through the group key, so a change of
// wording here also changes which devices fall together.
Evidence signature(const DecoderCall &call, const DeviceDecode &decode) {
    if (call.sizeReceived) {
        // The same wrong size means different things to plug-ins that need
        // different sizes; it fails every block it is read for: one group.
        return {
            "read " + std::to_string(*call.sizeReceived) + " bytes where " +
                std::to_string(call.sizeExpected.value_or(plugin_info(*decode.plugin).imageSize)) +
                " are needed",
            true};
    }
    // Returns at the first mismatch, so later CRCs of the same call do not influence the group. A
    // population that "reads as" something is taken for the whole module, another named population
    // for this block, and only an unnamed one falls back to the computed CRC value.
    for (const LoggedCrc &crc : call.crcs) {
        if (crc.matches) continue;
        const std::string population = crc_population(crc);
        if (population.starts_with("reads as")) return {"module " + population, true};
        if (!population.empty()) return {population};
        return {crc.block + " computed CRC " + hex_number(crc.computed), false, crc};
    }
    // A call that found the load's search already made shares the evidence
    // of the call in this decode that made it.
    const PageSearch *search = call.pageSearch ? &*call.pageSearch : nullptr;
    // An empty page list is the sign of a search made elsewhere. The pages are borrowed only from
    // a call on the same side of the Lsc divide, and if several qualify the last one is used.
    if (search != nullptr && search->pages.empty()) {
        const bool lsc = call.decoder == Decoder::Lsc;
        for (const DecoderCall &other : decode.calls) {
            if (other.pageSearch && !other.pageSearch->pages.empty() &&
                (other.decoder == Decoder::Lsc) == lsc) {
                search = &*other.pageSearch;
            }
        }
    }
    // Once a page was chosen, the search does not explain the failure, and the explanations below
    // are tried instead.
    if (search != nullptr && !search->chosen && !search->pages.empty()) {
        const std::string first = crc_population(search->pages.front());
        // The whole module is blamed only if the first page has a "reads as" population and every
        // other page has the identical one; a single differing page leads to the page by page
        // list.
        bool same = first.starts_with("reads as");
        for (const LoggedCrc &crc : search->pages) same = same && crc_population(crc) == first;
        if (same) return {"module " + first, true};
        // The list keeps page order, so two devices match only if they agree page for page: a
        // first page that holds and a second that does not is different evidence from the reverse.
        std::string pages;
        for (const LoggedCrc &crc : search->pages) {
            pages += (pages.empty() ? "" : ", ") +
                     (crc.matches ? std::string("CRC holds") : "CRC " + hex_number(crc.computed));
        }
        return {"pages: " + pages};
    }
    for (const Explanation &e : decode.explanations) {
        if (call.decoder && e.block == decoder_name(*call.decoder)) return {e.text};
    }
    return {"no further evidence"};
}

// Returns the decode's first explanation for the call's decoder, or for "image" when there is no
// call or it names no decoder. The result is empty if nothing fits, and fleet_text() then leaves
// out that line.
std::string explanation_for(const DecoderCall *call, const DeviceDecode &decode) {
    const std::string block = call != nullptr && call->decoder
                                  ? std::string(decoder_name(*call->decoder))
                                  : std::string("image");
    for (const Explanation &e : decode.explanations) {
        if (e.block == block) return e.text;
    }
    return {};
}

// Adds `item` to the comma-separated `list` unless it is there.
void add_listed(std::string &list, const std::string &item) {
    // The separators on both sides make the search match whole entries: in "abc, de" the padded
    // text is ", abc, de,", where ", de," is found but ", ab," is not, so "ab" would still be
    // added. The list must already hold an entry, or the result would start with a comma.
    const std::string padded = ", " + list + ",";
    if (padded.find(", " + item + ",") == std::string::npos) list += ", " + item;
}

// One failed word ready for grouping. The call points into the decode it came from, so a Failure
// must not outlive that decode; it is null when no logged call matches the verdict.
struct Failure {
    std::string word, status;
    Evidence evidence;
    const DecoderCall *call = nullptr;
};

// Whether every CRC the decode logged is over zeros (reference, CRC and
// reverse all zero): the whole module reads as zero, whichever blocks
// failed and however (wb ratios of zero, af positions equal, pages never
// flagged valid).
bool reads_as_zero(const DeviceDecode &decode) {
    size_t crcs = 0;
    for (const DecoderCall &call : decode.calls) {
        std::vector<const LoggedCrc *> all;
        for (const LoggedCrc &crc : call.crcs) all.push_back(&crc);
        if (call.pageSearch) {
            for (const LoggedCrc &crc : call.pageSearch->pages) all.push_back(&crc);
        }
        for (const LoggedCrc *crc : all) {
            if (crc->reference != 0 || crc->computed != 0 || crc->reverse != 0) return false;
            ++crcs;
        }
    }
    // Without any logged CRC the loops find nothing to object to, so the count keeps an empty
    // decode from passing as zero.
    return crcs > 0;
}

// Every failed word of a decode, by its verdict (the factory report's, else
// the decoder's line), and each size refusal whose line names no decoder.
std::vector<Failure> failures_of(const DeviceDecode &decode) {
    std::vector<Failure> out;
    const bool zero = reads_as_zero(decode);
    for (size_t i = 0; i < kStatusWordCount; ++i) {
        const WordVerdict &v = decode.verdicts[i];
        // Only a status above zero is a failure; a missing, zero or negative one is passed over.
        if (!v.status || *v.status <= 0) continue;
        const DecoderCall *call = nullptr;
        for (const DecoderCall &c : decode.calls) {
            // The status has to agree as well as the decoder, so that the evidence comes from a
            // call that ended in the verdict. If several do, the last is kept.
            if (c.decoder && static_cast<size_t>(*c.decoder) == i && c.status == v.status) {
                call = &c;
            }
        }
        Evidence evidence =
            call != nullptr
                ? signature(*call, decode)
                : Evidence{"the factory report alone: the decoder's lines are not in the log"};
        // Replaces the evidence of each such word with one text, so that a zero module lands in
        // one group instead of one per block. A size refusal keeps its own evidence, and so does a
        // word known from the factory report alone.
        if (zero && call != nullptr && !call->sizeReceived)
            evidence = {"module reads as zero", true};
        out.push_back({std::string(status_word_name(i)), status_name(*v.status), evidence, call});
    }
    // These calls have no word index, so the verdict loop above cannot reach them.
    for (const DecoderCall &c : decode.calls) {
        if (c.decoder || !c.status || *c.status <= 0) continue;
        out.push_back(
            {"a decoder the log does not name", status_name(*c.status), signature(c, decode), &c});
    }
    return out;
}

}  // namespace

// True for a CRC failure seen on one device only. It depends on referenceDiffers, which summary()
// sets, so the answer can change once summary() has run.
bool FleetGroup::single() const {
    return devices.size() == 1 && !referenceDiffers &&
           evidence.find("computed CRC") != std::string::npos;
}

// Adds one report. A device serial seen before adds the report to the existing device, while an
// empty serial always opens a new device, so two logs without a serial count as two.
void FleetTally::add_device(const std::string &source, const std::string &deviceSerial,
                            const std::vector<DeviceDecode> &decodes) {
    sorted_ = false;
    size_t index = summary_.devices.size();
    if (!deviceSerial.empty()) {
        // The index starts as the place a new device would take. With three devices stored it is
        // 3; if the serial belongs to the first, emplace leaves the map alone, the index becomes 0
        // and the source is kept as a copy.
        const auto [at, added] = bySerial_.emplace(deviceSerial, index);
        index = at->second;
        if (!added) summary_.devices[index].copies.push_back(source);
    }
    if (index == summary_.devices.size()) {
        FleetDevice device;
        device.source = source;
        device.deviceSerial = deviceSerial;
        summary_.devices.push_back(std::move(device));
    }
    FleetDevice &device = summary_.devices[index];
    std::set<std::string> &keys = deviceKeys_[index];
    bool failed = false, unproven = false;
    for (const DeviceDecode &decode : decodes) {
        failed = failed || decode.outcome() == DecodeOutcome::Failed;
        unproven = unproven || decode.outcome() == DecodeOutcome::Unfinished;
    }
    // Exactly one outcome is added per report, in step with the source and then the copies;
    // fleet_text() relies on this when it pairs outcome i with copy i - 1. A failed decode
    // outweighs an unfinished one.
    device.reportOutcomes.push_back(failed            ? "FAILED"
                                    : unproven        ? "not proven OK"
                                    : decodes.empty() ? "no calibration lines"
                                                      : "all OK");
    for (const DeviceDecode &decode : decodes) {
        // A copy of a report holds the decodes already counted.
        const std::string identity = std::string(plugin_info(*decode.plugin).shortName) + " " +
                                     std::to_string(decode.pid) + " " + std::to_string(decode.tid) +
                                     " " + decode.firstTime + " " + decode.lastTime + " " +
                                     std::to_string(decode.calls.size());
        if (!decodeKeys_[index].insert(identity).second) continue;
        ++device.decodes;
        if (decode.outcome() == DecodeOutcome::Unfinished) ++device.unproven;
        for (const DecoderCall &call : decode.calls) {
            if (!call.serialNumber.empty() &&
                std::find(device.moduleSerials.begin(), device.moduleSerials.end(),
                          call.serialNumber) == device.moduleSerials.end()) {
                device.moduleSerials.push_back(call.serialNumber);
            }
        }
    }
    // Kept per block, because a reference that holds for one block says nothing about another.
    for (const DeviceDecode &decode : decodes) {
        for (const DecoderCall &call : decode.calls) {
            for (const LoggedCrc &crc : call.crcs) {
                if (crc.matches) heldReferences_[crc.block].insert(crc.reference);
            }
        }
    }
    // This also visits decodes skipped above as already counted; the key set and the list of
    // failures on the device keep them from being counted twice.
    for (const DeviceDecode &decode : decodes) {
        for (const Failure &f : failures_of(decode)) {
            const std::string outcome = f.word + " " + f.status;
            // A whole-module population is one group, whichever words it failed.
            const std::string key =
                f.evidence.wholeModule ? "\n" + f.evidence.text : outcome + "\n" + f.evidence.text;
            // The stored value is the index the group will have if it is new, so the push_back
            // below must follow before anything else is added to the groups.
            auto [at, added] = groupIndex_.emplace(key, summary_.groups.size());
            if (added) {
                // A zero module is told as the module, not by the block seen first.
                const std::string text =
                    f.evidence.text == "module reads as zero"
                        ? "every CRC the module logged is over zeros: it reads as all zero (the "
                          "read returned zeros, or the module was never programmed), whichever "
                          "blocks failed and how"
                        : explanation_for(f.call, decode);
                summary_.groups.push_back(
                    {f.word, f.status, f.evidence.text, text, {}, {}, f.evidence.crc});
            }
            FleetGroup &group = summary_.groups[at->second];
            // The group began with the first word and status seen, and others are appended as they
            // come. The key holds neither, so it stays valid while these lists grow.
            if (f.evidence.wholeModule) {
                add_listed(group.word, f.word);
                add_listed(group.status, f.status);
            }
            // A device enters a group once, under its first source, however many decodes or copies
            // repeat the failure. The serial is the device's own, else its first module serial,
            // else left out, so there may be fewer serials than devices.
            if (keys.insert(key).second) {
                group.devices.push_back(device.source);
                const std::string serial = !deviceSerial.empty() ? deviceSerial
                                           : device.moduleSerials.empty()
                                               ? std::string()
                                               : device.moduleSerials.front();
                if (!serial.empty()) group.serials.push_back(serial);
            }
            // Counts devices rather than decodes: the same word and status on one device adds one
            // to the outcome, even with different evidence.
            if (std::find(device.failures.begin(), device.failures.end(), outcome) ==
                device.failures.end()) {
                device.failures.push_back(outcome);
                ++summary_.outcomes[outcome];
            }
        }
    }
}

// Leaves sorted_ as it is, since nothing that summary() works out depends on these entries; the
// same goes for the two methods below.
void FleetTally::add_unreadable(const std::string &source, const std::string &problem) {
    summary_.unreadable.push_back({source, problem});
}

void FleetTally::add_not_read(const std::string &source, const std::string &what) {
    summary_.notRead.push_back({source, what});
}

void FleetTally::add_not_a_log(const std::string &source, const std::string &what) {
    summary_.notLogs.push_back({source, what});
}

// Does its work only after add_device() has run since the last call. The returned reference is to
// the live summary, which a later add_device() changes and leaves unsorted until the next call.
const FleetSummary &FleetTally::summary() {
    if (!sorted_) {
        std::stable_sort(summary_.groups.begin(), summary_.groups.end(),
                         [](const FleetGroup &a, const FleetGroup &b) {
                             return a.devices.size() > b.devices.size();
                         });
        // Sorting moves the groups, so the old indices no longer fit; they are rebuilt so that
        // devices added later still find their group.
        groupIndex_.clear();
        for (size_t i = 0; i < summary_.groups.size(); ++i) {
            const FleetGroup &g = summary_.groups[i];
            // The group does not store whether it is a whole-module one, so this is read back from
            // the evidence text. The prefixes must stay in line with the texts made in signature()
            // and failures_of(), or a later device would open a second group for the same
            // evidence.
            const bool whole =
                g.evidence.starts_with("module reads as") || g.evidence.starts_with("read ");
            groupIndex_[whole ? "\n" + g.evidence : g.word + " " + g.status + "\n" + g.evidence] =
                i;
        }
        for (FleetGroup &g : summary_.groups) {
            if (!g.crc || g.referenceDiffers) continue;
            const auto held = heldReferences_.find(g.crc->block);
            // Say a block computed 0x1234 against a stored 0x9999: if another module's CRC for
            // that block held with reference 0x1234, the data agrees with a good module and the
            // stored reference is the odd one out.
            if (held == heldReferences_.end() || held->second.count(g.crc->computed) == 0) {
                continue;
            }
            // Only the flag and the explanation change. The evidence has to stay, as it is part of
            // the key rebuilt above.
            g.referenceDiffers = true;
            g.text = "the computed CRC " + hex_number(g.crc->computed) +
                     " is the reference that holds on the fleet's good modules: the bytes are "
                     "the good modules' bytes, and the stored reference " +
                     hex_number(g.crc->reference) + " is what differs (a wrong reference written)";
        }
        // Reset first, because this part runs again after each round of added devices. Every
        // device falls in just one of these three counts or among the failed ones, so the four add
        // up to the number of devices.
        summary_.allOk = summary_.unproven = summary_.withoutLines = 0;
        for (const FleetDevice &d : summary_.devices) {
            if (!d.failures.empty()) continue;
            if (d.decodes == 0) {
                ++summary_.withoutLines;
            } else if (d.unproven > 0) {
                ++summary_.unproven;
            } else {
                ++summary_.allOk;
            }
        }
        sorted_ = true;
    }
    return summary_;
}

namespace {

// Counted from the devices and not from the outcomes, where a device with two failed words appears
// twice.
size_t failed_devices(const FleetSummary &s) {
    return static_cast<size_t>(
        std::count_if(s.devices.begin(), s.devices.end(),
                      [](const FleetDevice &d) { return !d.failures.empty(); }));
}

}  // namespace

std::string fleet_text(const FleetSummary &s) {
    std::string out = count_text(s.devices.size(), "device", "devices") + ": " +
                      std::to_string(s.allOk) + " all OK";
    if (const size_t failed = failed_devices(s); failed > 0) {
        out += ", " + std::to_string(failed) + " with a failed block";
    }
    if (s.unproven > 0) {
        out += ", " + std::to_string(s.unproven) + " not proven OK (a decode unfinished)";
    }
    if (s.withoutLines > 0) {
        out += ", " + std::to_string(s.withoutLines) + " without calibration lines";
    }
    out += "\n";
    for (const FleetDevice &d : s.devices) {
        if (!d.copies.empty()) {
            std::string copies;
            for (const std::string &copy : d.copies) copies += " " + copy;
            out += "  " + d.source + " and" + copies + ": one device, " +
                   printable_text(d.deviceSerial);
            // Compares each outcome with the first, which is enough to tell whether all are equal.
            const bool disagree =
                std::any_of(d.reportOutcomes.begin(), d.reportOutcomes.end(),
                            [&](const std::string &o) { return o != d.reportOutcomes.front(); });
            if (disagree) {
                // A failure stays a failure; a later report that is OK is said beside it.
                std::string each;
                for (size_t i = 0; i < d.reportOutcomes.size(); ++i) {
                    each += std::string(i == 0 ? "" : ", ") +
                            (i == 0 ? d.source : d.copies[i - 1]) + " " + d.reportOutcomes[i];
                }
                out += "; its reports disagree: " + each;
            }
            out += "\n";
        }
    }
    for (const FleetInput &input : s.unreadable) {
        out += "  not counted: " + input.source + ": " + printable_text(input.problem) + "\n";
    }
    for (const FleetInput &input : s.notLogs) {
        out += "  not counted: " + input.source + ": " + printable_text(input.problem) + "\n";
    }
    for (const FleetInput &input : s.notRead) {
        out += "  not read: " + input.source + ": " + printable_text(input.problem) + "\n";
    }
    for (const auto &[outcome, count] : s.outcomes) {
        out += "  " + std::to_string(count) + " " + outcome + "\n";
    }
    if (!s.groups.empty()) out += "failures by evidence:\n";
    size_t singles = 0;
    // A group that is single adds 1. One such group is printed in full; from two on they are
    // skipped in the loop below and covered by the closing line.
    for (const FleetGroup &g : s.groups) singles += g.single();
    for (const FleetGroup &g : s.groups) {
        if (singles > 1 && g.single()) continue;
        out += "  " + count_text(g.devices.size(), "device", "devices") + ": " + g.word + " " +
               g.status + ", " + printable_text(g.evidence) + "\n";
        if (!g.text.empty()) out += "    " + printable_text(g.text) + "\n";
        // Left out when the stored reference is what differs, since the computed CRC is then that
        // of good modules and not a sign of a shared bad batch.
        if (g.devices.size() > 1 && !g.referenceDiffers &&
            g.evidence.find("computed CRC") != std::string::npos) {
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
    if (singles > 1) {
        out += "  " + count_text(singles, "device", "devices") +
               ": damage of its own (a computed CRC no other device shares)\n";
    }
    return out;
}

// Gives the same summary as data, with every group listed, single ones too. Evidence,
// explanations, serials and problem texts go through utf8_text() because nlohmann's dump() by
// default throws on a string that is not valid UTF-8.
Json fleet_json(const FleetSummary &s) {
    Json j;
    j["devices"] = s.devices.size();
    j["all_ok"] = s.allOk;
    j["failed"] = failed_devices(s);
    j["unproven"] = s.unproven;
    j["without_lines"] = s.withoutLines;
    // The pairs hold pointers, so the three lists are not copied.
    for (const auto &[name, list] :
         {std::pair{"unreadable", &s.unreadable}, std::pair{"not_logs", &s.notLogs},
          std::pair{"not_read", &s.notRead}}) {
        Json inputs = Json::array();
        for (const FleetInput &input : *list) {
            inputs.push_back({{"source", input.source}, {"problem", utf8_text(input.problem)}});
        }
        j[name] = inputs;
    }
    // Made an object explicitly so that a fleet without failures gives {} and not null; the arrays
    // here are made the same way for the same reason.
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
                          {"reference_differs", g.referenceDiffers},
                          {"device_count", g.devices.size()},
                          {"devices", g.devices},
                          {"serials", serials}});
    }
    j["groups"] = groups;
    Json devices = Json::array();
    for (const FleetDevice &d : s.devices) {
        Json serials = Json::array();
        for (const auto &serial : d.moduleSerials) serials.push_back(utf8_text(serial));
        // A device without a serial gets null, which a reader can tell from a text.
        devices.push_back(
            {{"source", d.source},
             {"device_serial",
              d.deviceSerial.empty() ? Json(nullptr) : Json(utf8_text(d.deviceSerial))},
             {"module_serials", serials},
             {"decodes", d.decodes},
             {"unproven", d.unproven},
             {"copies", d.copies},
             {"report_outcomes", d.reportOutcomes},
             {"failures", d.failures}});
    }
    // The key "devices" already holds the count, so the list needs a name of its own.
    j["device_list"] = devices;
    return j;
}

}  // namespace zubcal
