// The image check as tables for a terminal.
#include <algorithm>
#include <cstdio>

#include "zub_cal_host/check/check_text_parts.h"
#include "zub_cal_host/check/image_check.h"
#include "zub_cal_host/core/hex_text.h"
#include "zub_cal_host/text/text_table.h"

namespace zubcal {
namespace check_text {

namespace {

// The last byte is inclusive: first 0 and length 10 read as "0-9".
std::string range_text(const CrcCheck &c) {
    return std::to_string(c.first) + "-" + std::to_string(c.first + c.length - 1);
}

// UMTS is tried first, so a reference equal to both CRCs is reported as UMTS.
std::string crc_verdict(const CrcCheck &c) {
    if (c.reference == c.umts) return "OK (UMTS)";
    if (c.reference == c.arc) return "OK (ARC)";
    return "MISMATCH";
}

}  // namespace

// A table using these cells needs its headings in the same order: range, reference, UMTS, ARC,
// verdict.
std::vector<std::string> crc_cells(const CrcCheck &c) {
    return {range_text(c), hex_number(c.reference, 4), hex_number(c.umts, 4), hex_number(c.arc, 4),
            crc_verdict(c)};
}

// Lists the tests of a block even when its CRC already decided the status, and also those after
// the first failed one. The operator shares a cell with the bound, as in ">= 0.375".
std::string tests_table(const ImageCheck &c) {
    TextTable t({"block", "test", "value", "bound", "result"});
    for (const auto &b : c.blocks) {
        for (const auto &test : b.tests) {
            t.add({std::string(b.word.name), test.name, number_text(test.value),
                   std::string(test.op) + " " + number_text(test.bound),
                   test.passed ? "passed" : "FAILS"});
        }
    }
    return t.render();
}

}  // namespace check_text

namespace {

std::string status_table(const ImageCheck &c) {
    TextTable t({"word", "status", "why"});
    // Going through the words rather than the blocks gives each word a row, in the fixed order of
    // kStatusWords, even where no block exists for it.
    for (const auto &word : kStatusWords) {
        const auto b = std::find_if(c.blocks.begin(), c.blocks.end(), [&](const BlockCheck &x) {
            return x.word.field == word.field;
        });
        if (b == c.blocks.end()) {
            t.add({std::string(word.name), status_name(NOT_AVAILABLE),
                   "no decoder of this plug-in writes it"});
        } else {
            t.add({std::string(word.name), status_name(b->status), b->reason});
        }
    }
    return t.render();
}

}  // namespace

std::string image_check_text(const ImageCheck &c) {
    const PluginInfo &info = plugin_info(c.kind);
    std::string out = std::string(info.memory) + " image (" + std::string(info.shortName) + "), " +
                      std::to_string(c.imageSize) + " bytes";
    // With the wrong size there is no reading to show, so the kind's own text is skipped. The
    // status table still follows and gives the size as the reason for each refused word.
    if (!c.sizeRight()) {
        out += ": the plug-in takes " + std::to_string(c.expectedSize) +
               " bytes, so every decoder refuses the image unread\n";
    } else {
        out += c.kindOps->checkText(c);
    }
    out += "\nStatus the plug-in will report\n" + status_table(c);
    return out;
}

}  // namespace zubcal
