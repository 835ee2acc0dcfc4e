// What the device-log reader needs from a plug-in kind: the names of its
// routines as its log lines give them, and what each line of its decoders
// means for the call it belongs to. The reader (device_log/) parses lines
// and follows calls the same way for every kind; each kind says, in its
// folder of kinds/, which lines are its own and what they decide.
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zubcal {

// The decoders a plug-in exports, by the status word each writes.
enum class Decoder { Mnf = 0, Wb = 1, Af = 2, Lsc = 3, Pdaf = 4 };

// What a routine's lines are: a decoder's own, the factory status report,
// the image dump, or (shared by every plug-in) the CRC and size checks.
enum class LogRole { Decoder, Crc, Size, Dump, Report };

struct LogRoutine {
    std::string_view name;  // the function name its lines carry
    LogRole role;
    // For LogRole::Decoder, the decoder; for LogRole::Dump, the decoder
    // that writes the dump.
    Decoder decoder = Decoder::Mnf;
};

// What a decoder's line takes from the shared lines before it when it
// opens a call, from the last back: the size check's line; its own CRC
// lines (two: the first covering the block that lies first); the image
// dump's lines; the CRC lines of a page search.
struct LinePrefix {
    bool size = false;
    int crcs = 0;
    bool dumps = false;
    // The search (LogKindOps::pageSearches) whose CRC lines lie before
    // these, and whether it chose a page or found none valid.
    std::optional<size_t> search = std::nullopt;
    bool pageChosen = true;
    // The dump's lines may also fall among the call's own lines.
    bool dumpsAmong = false;
};

struct LineEffect {
    LinePrefix prefix{};
    std::optional<int32_t> status;
    bool terminal = false;
    bool opens = false;      // only ever the first line of a call
    bool tentative = false;  // the plug-in may still log the line that changes it
};

// A block a CRC line covers: its name and length, which the line itself
// does not give.
struct LogBlock {
    const char *name;
    uint32_t length;
};

// A search for the first valid page of one kind, once a load: the pages
// are examined in order, each logging one CRC line, until one whose CRC
// holds is flagged valid; with none valid, every page was examined. A CRC
// that held before the chosen page's is a page not flagged valid.
struct LogPageSearch {
    LogBlock page;
    size_t pages;
};

// What a line that carries values gives the call it belongs to.
enum class LogValue {
    AfPositions,  // infinity, macro
    WbUnit,       // the unit's ratios; the first white-balance line
    WbLimits,     // R/G min, max, B/G min, max
    WbGolden,     // the golden sample's ratios
    WbQuotients,  // the unit's over the golden's
    PdafModes,    // DCC mode, gain mode, orientation
    PdafSizes,    // version, map w, h, dcc w, h, factor; after PdafModes
    LscEntry,     // one entry of the lens-shading table (LogKindOps::lscTableLines)
};

// A line that carries values, as the kind words it: its start and its whole
// form (the values' scanf format; none for LogValue::LscEntry, which only
// counts).
struct ValueLine {
    std::string_view head;
    const char *format;
    LogValue value;
};

struct LogKindOps {
    PluginKind kind;
    // Every routine of the kind's own, decoders in status-word order.
    std::span<const LogRoutine> routines;
    // What a line of `decoder` means; a line it does not know has no effect.
    LineEffect (*lineEffect)(Decoder decoder, std::string_view text);
    // The lines that carry values; a line is the first whose head it starts with.
    std::span<const ValueLine> valueLines;
    // The lens-shading table's entries, when its decoder logs them one line
    // each: the call is OK once all are logged. 0: no such table.
    int lscTableLines;
    // The block of the CRC a line of `decoder` claims; `second`: the later
    // of two.
    LogBlock (*crcBlock)(Decoder decoder, bool second);
    // The page searches its decoders make (LinePrefix::search).
    std::span<const LogPageSearch> pageSearches;
    // The decoder whose only line on success is a CRC that held: such a CRC
    // left over once a later line shows its call returned was that call.
    std::optional<Decoder> heldCrcAlone;
    // The decoders a size refusal that no decoder line names may be, in the
    // order they run: the factory report settles which took it when it
    // leaves no doubt.
    std::span<const Decoder> unnamedSizeRefusal;
};

// The name of the kind's routine of `role` (its report, its dump); empty
// when it has none.
constexpr std::string_view routine_name(const LogKindOps &log, LogRole role) {
    for (const LogRoutine &r : log.routines) {
        if (r.role == role) return r.name;
    }
    return {};
}

}  // namespace zubcal
