// The patterns a HAL engineer would otherwise work out from the values by
// hand, told in words with the values they rest on.
#include <zub_cal_host/device_log/device_decode.h>
#include <zub_cal_host/text/number_text.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "zub_cal_host/core/hex_text.h"

namespace zubcal {
namespace {

// Only the low 16 bits count: 0x1234 gives 0x3412, and whatever stands above bit 15 is dropped.
uint16_t swapped(uint32_t value) {
    return static_cast<uint16_t>(((value & 0xff) << 8) | ((value >> 8) & 0xff));
}

// A length of zero means the log did not give one, so the "over N bytes" part is left out instead
// of printing "over 0 bytes".
std::string crc_evidence(const LoggedCrc &crc) {
    return "reference " + hex_number(crc.reference) + ", computed CRC " + hex_number(crc.computed) +
           ", reverse CRC " + hex_number(crc.reverse) +
           (crc.length > 0 ? " over " + std::to_string(crc.length) + " bytes" : std::string());
}

// The keys must match the text in `LoggedCrc::block` exactly. A name not listed here comes back
// unchanged, so a new block still shows up in the messages, just under its raw name.
std::string block_words(const std::string &block) {
    if (block == "mnf") return "manufacturing block";
    if (block == "af") return "auto-focus block";
    if (block == "wb") return "white-balance block";
    if (block == "lsc") return "lens-shading block";
    if (block == "pdaf_gain") return "PDAF gain-map block";
    if (block == "pdaf_dcc") return "PDAF DCC block";
    if (block == "info_page") return "information page";
    if (block == "lsc_page") return "lens-shading page";
    return block;
}

// The erased values of the few block lengths there are, worked out once.
std::pair<uint16_t, uint16_t> erased_block_crcs(uint32_t length) {
    // One map per thread, so lookups need no lock. It holds one entry for each distinct length
    // that thread has asked about, and entries are never dropped.
    static thread_local std::map<uint32_t, std::pair<uint16_t, uint16_t>> known;
    auto found = known.find(length);
    // `emplace` returns an iterator to the new entry, so the hit and the miss both leave `found`
    // pointing at a usable entry.
    if (found == known.end()) found = known.emplace(length, filled_block_crcs(0xff, length)).first;
    return found->second;
}

// Why a CRC failed, where its values show it.
std::string crc_pattern(const LoggedCrc &crc) {
    // Without a length there is no erased value to compare with. The guard matters because
    // `filled_block_crcs` gives {0, 0} for length 0, which would make a block of zeros pass for an
    // erased one. This test also comes before the one on the reference, since an erased block
    // whose reference reads 0xffff would otherwise be told as holding data.
    if (crc.length > 0) {
        const auto erased = erased_block_crcs(crc.length);
        if (crc.computed == erased.first && crc.reverse == erased.second) {
            // `crc_population` recognises this message, the one for zeros and the one for an
            // unwritten reference by their opening words, so rewording any of them means changing
            // the prefixes there too.
            return "the block reads as erased (0xFF): the module was never programmed here, or "
                   "the read returned no data";
        }
    }
    // Both registers start at zero and a zero bit leaves a zero register at zero, so zeros of any
    // length give zero and no length is needed. It has to precede the reference test, which takes
    // for granted that the block holds data.
    if (crc.computed == 0 && crc.reverse == 0) {
        return "the block reads as zero: the module was never programmed here, or the read "
               "returned no data";
    }
    // Data there, the reference as the chip was before programming: not the
    // data's fault.
    if (crc.reference == 0xffff || crc.reference == 0) {
        return "the reference was never written (it reads " + hex_number(crc.reference) +
               ") while the block holds data: the programming step that writes it was skipped, "
               "and the data itself may be intact";
    }
    // Either CRC variant may be the one the reference was made with, so both are tried: a computed
    // value of 0x1234 or a reverse value of 0x1234 each explains a reference of 0x3412.
    if (crc.reference == swapped(crc.computed) || crc.reference == swapped(crc.reverse)) {
        return "the reference was written little-endian: it is the computed value with its two "
               "bytes swapped";
    }
    // The fallback when no value stands out. It names no single cause because the CRCs alone do
    // not separate changed bytes from misread ones.
    return "the bytes differ from those the reference was computed over: changed after "
           "programming, or misread";
}

// "a 24C64 chip (8192 bytes)" and the like.
std::string size_cause(uint32_t received, uint32_t expected) {
    // The causes run from the most telling to the least: an empty read, another plug-in's image
    // size, a known page or chip size, and only then plain short or long.
    if (received == 0) return "the read returned nothing";
    // Only an exact size counts, and the expected size itself is skipped so that a plug-in is not
    // told it got another module's data. If several kinds share a size, the first in
    // `kPluginKinds` is named.
    for (const PluginInfo &info : kPluginKinds) {
        if (info.imageSize == received && received != expected) {
            return "that is the size of a " + std::string(info.shortName) +
                   " image: the HAL gave this module's plug-in another module's data";
        }
    }
    static constexpr struct {
        uint32_t bytes;
        const char *what;
    } kSizes[] = {{16, "one EEPROM page"},
                  {32, "one EEPROM page"},
                  {64, "one EEPROM page"},
                  {128, "one EEPROM page"},
                  {256, "one EEPROM page or a whole 24C02 chip"},
                  {512, "a whole 24C04 chip"},
                  {1024, "a whole 24C08 chip"},
                  {2048, "a whole 24C16 chip"},
                  {4096, "a whole 24C32 chip"},
                  {8192, "a whole 24C64 chip"},
                  {16384, "a whole 24C128 chip"},
                  {32768, "a whole 24C256 chip"},
                  {65536, "a whole 24C512 chip"}};
    // Again exact sizes only. A read of 8192 bytes is told as a whole 24C64 chip, while 8000 bytes
    // falls through to the comparison below.
    for (const auto &size : kSizes) {
        if (size.bytes == received) {
            return std::string("that is ") + size.what +
                   ": the HAL's read length is configured for the chip or page, not the image";
        }
    }
    if (received < expected) return "the read stopped short";
    return "the read ran past the image";
}

// Adds exactly one explanation whichever path it takes. It goes from missing values, through
// missing limits, to the bounds, then a zero golden ratio, and last a value too close to a limit
// for the log to show.
void explain_wb(const DecoderCall &call, std::vector<Explanation> &out) {
    // An absent `call.wb` becomes an empty `WbValues`, so it takes the same "not logged" path as a
    // record that lacks the unit or golden ratios.
    const WbValues wb = call.wb.value_or(WbValues{});
    if (!wb.unit || !wb.golden) {
        out.push_back({"wb", "white balance is off limits", "the values were not logged"});
        return;
    }
    // Index 0 is R/G, 1 is B/G and, in the golden values, 2 is Gr/Gb. Both references point into
    // the local copy `wb`, which lives until the function returns.
    const auto &u = *wb.unit;
    const auto &g = *wb.golden;
    if (!wb.limits) {
        // A zero golden ratio is looked for first here, because otherwise the distance from zero
        // would be reported as if it were an ordinary deviation.
        if (g[0] == 0 || g[1] == 0 || g[2] == 0) {
            out.push_back({"wb", "a golden ratio is zero, so the quotients would be infinite",
                           "golden R/G " + statistic_text(g[0]) + ", B/G " + statistic_text(g[1]) +
                               ", Gr/Gb " + statistic_text(g[2])});
        } else {
            // This plug-in logs no limits. A ratio equal to its golden value
            // lies within any bounds; only when just one ratio differs is the
            // failed one known.
            const bool rOff = u[0] != g[0], bOff = u[1] != g[1];
            const std::string values = "unit R/G " + statistic_text(u[0]) + ", B/G " +
                                       statistic_text(u[1]) + "; golden R/G " +
                                       statistic_text(g[0]) + ", B/G " + statistic_text(g[1]);
            // True when exactly one of the two ratios differs. With unit R/G 0.5 against golden
            // 0.625 and B/G equal, R/G is named as lying 0.125 below. If both differ, or neither
            // does, the other branch gives both distances and names no culprit.
            if (rOff != bOff) {
                const size_t i = rOff ? 0 : 1;
                const char *name = i == 0 ? "R/G" : "B/G";
                out.push_back({"wb",
                               std::string("white balance is off limits: unit ") + name + " " +
                                   statistic_text(u[i]) + " lies " +
                                   statistic_text(std::abs(u[i] - g[i])) +
                                   (u[i] < g[i] ? " below" : " above") + " golden " +
                                   statistic_text(g[i]) + ", the only ratio off golden",
                               values});
            } else {
                out.push_back(
                    {"wb",
                     "white balance is off limits: R/G lies " +
                         statistic_text(std::abs(u[0] - g[0])) + " and B/G " +
                         statistic_text(std::abs(u[1] - g[1])) +
                         " from golden; this plug-in logs no limits, so the log does not tell "
                         "which ratio failed",
                     values});
            }
        }
        return;
    }
    // The four limits are distances from golden, not absolute bounds: R/G downward, R/G upward,
    // B/G downward, B/G upward.
    const auto &l = *wb.limits;
    // `name` does double duty: it is printed, and its first letter selects which golden ratio goes
    // into the evidence, so a row must begin with R for R/G.
    struct Bound {
        const char *name;
        double unit, bound;
        bool below;
    };
    const Bound bounds[] = {{"R/G", u[0], g[0] - l[0], true},
                            {"R/G", u[0], g[0] + l[1], false},
                            {"B/G", u[1], g[1] - l[2], true},
                            {"B/G", u[1], g[1] + l[3], false}};
    // Only the first broken bound in table order is told, R/G before B/G. With golden R/G 0.5 and
    // a lower limit of 0.125 the bound is 0.375, so a unit value of 0.25 misses it by 0.125. A
    // value exactly on its bound gives 0 and is not counted as broken.
    for (const Bound &b : bounds) {
        const double by = b.below ? b.bound - b.unit : b.unit - b.bound;
        if (by > 0) {
            out.push_back({"wb",
                           std::string("unit ") + b.name + " " + statistic_text(b.unit) + " lies " +
                               (b.below ? "below its lower" : "above its upper") + " bound " +
                               statistic_text(b.bound) + " by " + statistic_text(by),
                           std::string("golden ") + b.name + " " +
                               statistic_text(b.name[0] == 'R' ? g[0] : g[1]) + ", limits R/G -" +
                               statistic_text(l[0]) + "/+" + statistic_text(l[1]) + ", B/G -" +
                               statistic_text(l[2]) + "/+" + statistic_text(l[3])});
            return;
        }
    }
    // Reached only when no logged bound is broken, so with limits at hand a deviation is reported
    // in preference to a zero golden ratio.
    if (g[0] == 0 || g[1] == 0 || g[2] == 0) {
        out.push_back({"wb", "a golden ratio is zero, so the quotients would be infinite",
                       "golden R/G " + statistic_text(g[0]) + ", B/G " + statistic_text(g[1]) +
                           ", Gr/Gb " + statistic_text(g[2])});
        return;
    }
    // The logged figures satisfy every bound and no golden ratio is zero, though the status
    // reported a failure, which leaves a difference smaller than the printed decimals.
    out.push_back({"wb", "white balance lies on a limit, within the log's six decimals",
                   "unit R/G " + statistic_text(u[0]) + ", B/G " + statistic_text(u[1])});
}

// Zero reference, zero CRCs: the CRC of a block of zeros is zero, so such a
// block passes however it came to be zero.
bool zero_crc(const LoggedCrc &crc) {
    return crc.reference == 0 && crc.computed == 0 && crc.reverse == 0;
}

// `std::all_of` is true for an empty range. The emptiness test keeps a call without CRCs from
// being told as all zero, and lets `explain_decode` take `held.front()` once this returns true.
bool all_zero(const std::vector<LoggedCrc> &crcs) {
    return !crcs.empty() && std::all_of(crcs.begin(), crcs.end(), zero_crc);
}

// Adds at most one explanation, and none when a page was chosen. `kind` is the word for the page
// put into the messages. The caller must have checked that `pageSearch` is set.
void explain_search(const DecoderCall &call, const std::string &kind,
                    std::vector<Explanation> &out) {
    const PageSearch &search = *call.pageSearch;
    // Without logged pages there are no CRCs to reason from, so only the fact that the search
    // failed is told, and only for status 1. Past this block `search.pages` is not empty, which
    // the `front()` below relies on.
    if (search.chosen || search.pages.empty()) {
        if (!search.chosen && call.status == 1) {
            out.push_back({std::string(decoder_name(*call.decoder)),
                           search.beforeCapture
                               ? "no " + kind +
                                     " page was valid when the load searched, before the "
                                     "capture began: why, the log does not hold"
                               : "no " + kind + " page was valid when the load first looked",
                           search.beforeCapture ? "the search's lines are not in the capture"
                                                : "the search's lines come earlier in the load"});
        }
        return;
    }
    size_t failing = 0;
    std::string evidence;
    // Every page goes into the evidence, passing ones included, as "page 0: ...; page 1: ...", so
    // the reader can compare them.
    for (const LoggedCrc &page : search.pages) {
        if (!page.matches) ++failing;
        if (!evidence.empty()) evidence += "; ";
        evidence += "page " + std::to_string(page.page) + ": " + crc_evidence(page);
    }
    std::string text;
    if (failing == search.pages.size()) {
        text = "every " + kind + " page fails its CRC";
        const std::string pattern = crc_pattern(search.pages.front());
        bool same = true;
        // The cause is added only if all pages give the very same text. The unwritten-reference
        // message contains the value read, so one page at 0xffff and another at 0 count as
        // different and the sentence stops at "fails its CRC".
        for (const LoggedCrc &page : search.pages) same = same && crc_pattern(page) == pattern;
        if (same) text += ": " + pattern;
    } else if (failing == 0 && all_zero(search.pages)) {
        // Zero pages pass their CRC, so they also have `failing == 0`. This case must stay ahead
        // of the next one, which would put the blame on the flag byte alone.
        text = "every " + kind +
               " page reads as zero: the read returned zeros, or the module was never "
               "programmed; a block of zeros passes its CRC, but a valid page's flag byte "
               "is 0x40";
    } else if (failing == 0) {
        text = "every " + kind +
               " page passes its CRC but none is flagged valid (a valid page's flag byte is "
               "0x40; the log does not show what these held): the pages were never marked as "
               "programmed, or were invalidated";
    } else {
        // Some pages fail and some pass: with three pages and one bad CRC the text says 1 fails
        // and puts the other two down to their flag.
        text = "no " + kind + " page is usable: " + std::to_string(failing) +
               " fail their CRC and the rest are not flagged valid (a valid page's flag byte "
               "is 0x40; the log does not show what these held)";
    }
    out.push_back({std::string(decoder_name(*call.decoder)), text, evidence});
}

}  // namespace

// Returns the plain CRC first and the reverse one second, for `length` bytes all equal to `fill`.
// One byte of 0xff gives {0x0202, 0x4040}, and length 0 gives {0, 0}. The work is sixteen steps
// per byte, which is why `erased_block_crcs` keeps its results.
std::pair<uint16_t, uint16_t> filled_block_crcs(uint8_t fill, uint32_t length) {
    // Both registers as the plug-ins step them: polynomial 0x8005, the plain
    // one fed most significant bit first, the other least significant first
    // and read back bit-reversed.
    uint16_t plain = 0, reflected = 0;
    for (uint32_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((fill >> bit) & 1) != 0;
            const bool top = (plain & 0x8000) != 0;
            // The polynomial goes in when the bit shifted out differs from the data bit. For 0xff
            // the first step gives 0x8005; in the second both bits are 1, so the register only
            // shifts, to 0x000a. The cast cuts off bit 16, which the shift in `int` would keep.
            plain = static_cast<uint16_t>((plain << 1) ^ (top != in ? 0x8005 : 0));
        }
        for (int bit = 0; bit < 8; ++bit) {
            const bool in = ((fill >> bit) & 1) != 0;
            const bool top = (reflected & 0x8000) != 0;
            reflected = static_cast<uint16_t>((reflected << 1) ^ (top != in ? 0x8005 : 0));
        }
    }
    uint16_t reverse = 0;
    // Bit n moves to bit 15 - n: 0x0202 has bits 9 and 1 set, which land on 6 and 14 and give
    // 0x4040.
    for (int bit = 0; bit < 16; ++bit) {
        if ((reflected >> bit) & 1) reverse = static_cast<uint16_t>(reverse | (1u << (15 - bit)));
    }
    return {plain, reverse};
}

// Shortens the three patterns that mean unprogrammed or unread data to a brief label. A matching
// CRC, a byte-swapped reference and plain differing bytes all give an empty string. The block
// appears under its raw name here, not through `block_words`.
std::string crc_population(const LoggedCrc &crc) {
    const std::string pattern = crc.matches ? std::string() : crc_pattern(crc);
    if (pattern.starts_with("the block reads as erased")) return "reads as erased (0xFF)";
    if (pattern.starts_with("the block reads as zero")) return "reads as zero";
    if (pattern.starts_with("the reference was never written")) {
        return crc.block + " reference never written (" + hex_number(crc.reference) + ")";
    }
    return {};
}

// Explanations come out in call order, and within a call in the order of the tests below. The
// tests are independent, so one call can add several entries or none. Disagreements with the
// factory report come last. `decode.plugin` must be set, as it is read before anything else.
std::vector<Explanation> explain_decode(const DeviceDecode &decode) {
    std::vector<Explanation> out;
    const uint32_t needed = plugin_info(*decode.plugin).imageSize;
    for (const DecoderCall &call : decode.calls) {
        // The label falls back in steps: the decoder's name, then "image" for a call known only by
        // its size check, then "crc".
        const std::string block = call.decoder        ? std::string(decoder_name(*call.decoder))
                                  : call.sizeReceived ? std::string("image")
                                                      : std::string("crc");
        if (call.sizeReceived) {
            // The size named in the log wins over the plug-in table, which only fills in when the
            // log gave none.
            const uint32_t expected = call.sizeExpected.value_or(needed);
            out.push_back({block,
                           "the HAL read " + std::to_string(*call.sizeReceived) +
                               " bytes; this plug-in needs " + std::to_string(expected) + ": " +
                               size_cause(*call.sizeReceived, expected),
                           "Invalid buffer size " + std::to_string(*call.sizeReceived) +
                               ". Expected " + std::to_string(expected) + "."});
        }
        // Collects the CRCs that passed and so vouch for the data in use: the call's own, then
        // those of the page the search settled on.
        std::vector<LoggedCrc> held;
        for (const LoggedCrc &crc : call.crcs) {
            if (crc.matches) held.push_back(crc);
        }
        // Pages that were passed over are left out, so an empty spare page does not affect the
        // verdict on the chosen one.
        if (call.pageSearch && call.pageSearch->chosen) {
            for (const LoggedCrc &crc : call.pageSearch->pages) {
                if (crc.page == *call.pageSearch->chosen) held.push_back(crc);
            }
        }
        // A single block with nonzero values is enough to suppress this. When it does apply, only
        // the first block is named and shown.
        if (all_zero(held)) {
            out.push_back({block,
                           "the " + block_words(held.front().block) +
                               " reads as all zero and passes only because the CRC of zeros is "
                               "zero: an all-zero read",
                           crc_evidence(held.front())});
        }
        for (const LoggedCrc &crc : call.crcs) {
            if (!crc.matches && crc.block.empty()) {
                // No line names the block: its length, and so what its values mean, is unknown.
                out.push_back({block,
                               "a CRC failed, and the log holds no line of the decoder that "
                               "checked it: the log does not tell which block",
                               crc_evidence(crc)});
            } else if (!crc.matches) {
                out.push_back(
                    {block, "the " + block_words(crc.block) + " fails its CRC: " + crc_pattern(crc),
                     crc_evidence(crc)});
            }
        }
        // The wording depends on the decoder alone: `Decoder::Lsc` searches lens-shading pages,
        // and any other search is told as one for information pages.
        if (call.pageSearch) {
            explain_search(call,
                           call.decoder == Decoder::Lsc ? std::string("lens-shading")
                                                        : std::string("information"),
                           out);
        }
        // Status numbers are read per decoder: 2 leads to the ratios for `Wb` but to the focus
        // positions for `Af`, so a status must not be tested without its decoder.
        if (call.decoder == Decoder::Wb && call.status == 2) explain_wb(call, out);
        if (call.decoder == Decoder::Af && call.status == 2 && call.af) {
            const AfValues &af = *call.af;
            // Only equality is tested. Positions 400 and 400 are told as no travel, while 700 and
            // 300 are told as swapped; the second text relies on status 2 meaning that infinity is
            // not below macro.
            out.push_back({"af",
                           af.infinity == af.macro
                               ? "the infinity and macro positions are equal: no travel at all"
                               : "the infinity position lies beyond the macro position: the two "
                                 "were stored swapped",
                           "infinity " + std::to_string(af.infinity) + ", macro " +
                               std::to_string(af.macro)});
        }
        if (call.decoder == Decoder::Pdaf && call.status == 3 && call.pdaf && call.pdaf->sizes) {
            const auto &s = *call.pdaf->sizes;
            out.push_back({"pdaf", "the PDAF map sizes do not fit the record",
                           "gain map " + std::to_string(s[1]) + "x" + std::to_string(s[2]) +
                               ", DCC map " + std::to_string(s[3]) + "x" + std::to_string(s[4])});
        }
        for (const DumpRecord &dump : call.dumps) {
            // Paths containing "serial_number" do not hold the image, so a successful write of one
            // is passed over in silence. A failed write is reported for either sort.
            const bool image = dump.path.find("serial_number") == std::string::npos;
            if (!dump.written) {
                out.push_back({block,
                               "a dump file could not be written: its folder is missing or not "
                               "writable; the decode went on",
                               dump.path});
            } else if (image) {
                // If the path has no slash, `rfind` returns `npos` and adding 1 wraps to 0, so the
                // whole path serves as the name.
                const std::string name = dump.path.substr(dump.path.rfind('/') + 1);
                out.push_back({block,
                               "the image was written on the device: `adb pull " + dump.path +
                                   "` and `zubcal decode " + name + "` show every field",
                               dump.path});
            }
        }
        // Stands apart from the tests above, so a call that broke off still keeps whatever its
        // CRCs or size already explained.
        if (!call.status) {
            out.push_back({block, "unfinished: " + call.unfinished, "no deciding line"});
        }
    }
    if (decode.reported) {
        for (size_t i = 0; i < kStatusWordCount; ++i) {
            const auto &word = decode.words[i];
            // A status word the lines did not yield is skipped, since its absence contradicts
            // nothing. The same index addresses `words`, `reported` and `status_word_name`, so the
            // three must keep one order.
            if (word && *word != (*decode.reported)[i]) {
                out.push_back({"report",
                               "the factory report disagrees with the decoder's own lines",
                               std::string(status_word_name(i)) + ": reported " +
                                   status_name((*decode.reported)[i]) + ", the lines give " +
                                   status_name(*word)});
            }
        }
    }
    return out;
}

}  // namespace zubcal
