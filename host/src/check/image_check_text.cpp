// The image check as tables for a terminal.
#include <algorithm>
#include <cstdio>

#include "zub_cal_host/check/image_check.h"
#include "zub_cal_host/core/hex_text.h"
#include "zub_cal_host/image/dw_image_builder.h"
#include "zub_cal_host/text/text_table.h"

namespace zubcal {
namespace {

std::string range_text(const CrcCheck &c) {
    return std::to_string(c.first) + "-" + std::to_string(c.first + c.length - 1);
}

std::string crc_verdict(const CrcCheck &c) {
    if (c.reference == c.umts) return "OK (UMTS)";
    if (c.reference == c.arc) return "OK (ARC)";
    return "MISMATCH";
}

std::vector<std::string> crc_cells(const CrcCheck &c) {
    return {range_text(c), hex_number(c.reference, 4), hex_number(c.umts, 4), hex_number(c.arc, 4),
            crc_verdict(c)};
}

std::string pages_table(const std::vector<PageCheck> &pages) {
    TextTable t(
        {"page", "bytes", "flag", "reference", "CRC-16/UMTS", "CRC-16/ARC", "verdict", "choice"});
    for (const auto &p : pages) {
        const auto crc = crc_cells(p.crc);
        t.add({std::to_string(p.page), crc[0], hex_number(p.flag, 2), crc[1], crc[2], crc[3],
               crc[4], std::string(page_verdict_name(p.verdict))});
    }
    return t.render();
}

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

std::string status_table(const ImageCheck &c) {
    TextTable t({"word", "status", "why"});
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

// The CRC blocks and the tests of a dw image.
std::string dw_check_text(const ImageCheck &c) {
    std::string out;
    // In image order, whichever decoder tests them.
    std::vector<const CrcCheck *> inImageOrder;
    for (const auto &b : c.blocks) {
        for (const auto &crc : b.crcs) {
            inImageOrder.push_back(&crc);
        }
    }
    std::ranges::sort(inImageOrder, {}, &CrcCheck::first);
    TextTable crcs({"block", "bytes", "reference", "CRC-16/UMTS", "CRC-16/ARC", "verdict"});
    for (const CrcCheck *crc : inImageOrder) {
        auto row = crc_cells(*crc);
        row.insert(row.begin(), std::string(crc->name));
        crcs.add(row);
    }
    out += "\n\nCRC blocks (bytes " + std::to_string(kDwUnreadFirst) + "-" +
           std::to_string(kDwUnreadFirst + kDwUnreadLength - 1) + " belong to no block)\n" +
           crcs.render() + "\nTests (the decoder stops at its first failure)\n" + tests_table(c);
    return out;
}

// The pages of an otp image and the tests of the selected one.
std::string otp_check_text(const ImageCheck &c) {
    std::string out;
    out += "\n\nInformation pages (the first whose CRC holds and whose flag is 0x40)\n" +
           pages_table(c.infoPages) + "\nLens-shading pages\n" + pages_table(c.lscPages);
    if (c.infoPage) {
        const BlockCheck &wb =
            *std::find_if(c.blocks.begin(), c.blocks.end(),
                          [](const BlockCheck &b) { return b.word.field == &CalStatus::wbStatus; });
        TextTable t({"page", "bytes", "reference", "CRC-16/UMTS", "CRC-16/ARC", "verdict"});
        auto row = crc_cells(wb.crcs.at(0));
        row.insert(row.begin(), std::to_string(*c.infoPage));
        t.add(row);
        out += "\nWhite-balance CRC of the selected page (no other page is tried)\n" + t.render() +
               "\nTests of the selected page (the decoder stops at its first " + "failure)\n" +
               tests_table(c);
    }
    return out;
}

}  // namespace

std::string image_check_text(const ImageCheck &c) {
    const PluginInfo &info = plugin_info(c.kind);
    std::string out = std::string(info.memory) + " image (" + std::string(info.shortName) + "), " +
                      std::to_string(c.imageSize) + " bytes";
    if (!c.sizeRight()) {
        out += ": the plug-in takes " + std::to_string(c.expectedSize) +
               " bytes, so every decoder refuses the image unread\n";
    } else {
        switch (c.kind) {
            case PluginKind::Dw9763S5k3l6:
                out += dw_check_text(c);
                break;
            case PluginKind::S5k4h7Otp:
                out += otp_check_text(c);
                break;
        }
    }
    out += "\nStatus the plug-in will report\n" + status_table(c);
    return out;
}

}  // namespace zubcal
