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
    Decoder decoder = Decoder::Mnf;  // for LogRole::Decoder
};

// What a decoder's line takes from the shared lines before it when it
// opens a call: nothing, the size check's line, its block's CRC line (or
// two, the first covering the block that lies first), its CRC and the dump
// lines, or a page search (the information pages', the CRC of the chosen
// information page's white-balance block behind it, the lens-shading
// pages').
enum class LinePrefix {
    None,
    Size,
    Crc,
    TwoCrcs,
    CrcAndDumps,
    InfoSearch,
    CrcAndInfoSearch,
    LscSearch
};

struct LineEffect {
    LinePrefix prefix = LinePrefix::None;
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

// The white-balance lines as the kind words them: a line's start and its
// whole form.
struct WbLines {
    const char *unit, *unitFormat;
    const char *golden, *goldenFormat;
    const char *quotients, *quotientsFormat;
};

struct LogKindOps {
    PluginKind kind;
    // Every routine of the kind's own, decoders in status-word order.
    std::span<const LogRoutine> routines;
    // What a line of `decoder` means; a line it does not know has no effect.
    LineEffect (*lineEffect)(Decoder decoder, std::string_view text);
    WbLines wbLines;
    // The block of the CRC a line of `decoder` claims; `second`: the later
    // of two.
    LogBlock (*crcBlock)(Decoder decoder, bool second);
    // The pages a page search examines, and the block of each kind of page.
    size_t searchedPages;
    LogBlock infoPage, lscPage;
    // The decoder whose only line on success is a CRC that held: such a CRC
    // left over once a later line shows its call returned was that call.
    std::optional<Decoder> heldCrcAlone;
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
