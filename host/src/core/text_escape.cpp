/*
 * Rewrites text for display, JSON or markup. Three functions step through their input by
 * utf8_length, copy valid sequences and write a byte that begins none as \xNN; they differ in what
 * else they escape. Only file_name_text has an inverse, file_name_bytes, which is why it alone
 * doubles backslashes. markup_text looks at single bytes and replaces five characters with
 * entities.
 */
#include "zub_cal_host/core/text_escape.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace zubcal {
namespace {

// Length of the valid UTF-8 sequence at s[at] (1 to 4), or 0 when the byte
// there does not begin one: no overlong forms, no surrogates, nothing above
// U+10FFFF.
size_t utf8_length(std::string_view s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[at + i]); };
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // counts as invalid.
    const auto cont = [&](size_t i) { return at + i < s.size() && (byte(i) & 0xC0) == 0x80; };
    const uint8_t b0 = byte(0);
    if (b0 < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, so they fall through to 0, as do lone
    // continuation bytes 80 to BF.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (b0 == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (b0 == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (b0 == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (b0 == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

void append_hex(std::string &out, uint8_t byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
    out += buffer;
}

bool is_c0_control(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// U+0080-U+009F, encoded as C2 80 to C2 9F.
bool is_c1_control(std::string_view s, size_t at, size_t length) {
    // No lower bound is needed: length 2 already means that the second byte is at least 0x80.
    return length == 2 && static_cast<uint8_t>(s[at]) == 0xC2 &&
           static_cast<uint8_t>(s[at + 1]) <= 0x9F;
}

}  // namespace

std::string file_name_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8_length(bytes, at);
        const auto byte = static_cast<uint8_t>(bytes[at]);
        if (length == 0 || (length == 1 && is_c0_control(byte)) ||
            is_c1_control(bytes, at, length)) {
            // Byte by byte, so that the escape gives back exactly these bytes.
            const size_t n = length == 0 ? 1 : length;
            for (size_t i = 0; i < n; ++i) {
                append_hex(out, static_cast<uint8_t>(bytes[at + i]));
            }
            at += n;
        } else if (byte == '\\') {
            // Without the doubling, a name that really holds the four characters \x41 would come
            // back as "A".
            out += "\\\\";
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string file_name_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        // The pair is tested before \x, so that \\x41 gives a backslash followed by x41 and not a
        // backslash followed by "A".
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\') {
            out += '\\';
            ++at;
            continue;
        }
        uint8_t byte = 0;
        if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x') {
            const char *first = text.data() + at + 2;
            const auto [end, error] = std::from_chars(first, first + 2, byte, 16);
            // Both digits must be used up: in \x4g from_chars stops after the 4, and the text is
            // kept as it stands.
            if (error == std::errc() && end == first + 2) {
                out += static_cast<char>(byte);
                // Three here and one from the loop step over the four characters of the escape.
                at += 3;
                continue;
            }
        }
        // A backslash that begins no complete escape stands for itself, so text typed by hand
        // passes through.
        out += text[at];
    }
    return out;
}

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_length(text, at);
        const auto byte = static_cast<uint8_t>(text[at]);
        // Newline, tab and escape are among these controls, so the result stays on one line and
        // cannot send colour codes to a terminal.
        if (length == 0 || (length == 1 && is_c0_control(byte))) {
            append_hex(out, byte);
            ++at;
        } else if (is_c1_control(text, at, length)) {
            // The character is shown by its code point: C2 85 becomes \x85, where file_name_text
            // would write \xc2\x85 to keep both bytes.
            append_hex(out, static_cast<uint8_t>(text[at + 1]));
            at += 2;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

// Control characters and backslashes pass unchanged; only invalid bytes are replaced. The JSON
// built from decodes relies on this, because nlohmann's dump throws on invalid UTF-8 by default.
std::string utf8_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8_length(bytes, at);
        if (length == 0) {
            append_hex(out, static_cast<uint8_t>(bytes[at]));
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string markup_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the source means that the '&' of an entity just written is not escaped again.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace zubcal
