// The tables of an S5K4H7 OTP image's check: each page as the search met
// it, and the tests of the selected information page.
#include <zub_cal_host/check/check_text_parts.h>
#include <zub_cal_host/core/hex_text.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_ops.h>
#include <zub_cal_host/text/text_table.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zubcal::kinds::s5k4h7_otp {

using check_text::crc_cells;
using check_text::tests_table;

namespace {

std::string pages_table(const std::vector<PageCheck> &pages) {
    TextTable t(
        {"page", "bytes", "flag", "reference", "CRC-16/UMTS", "CRC-16/ARC", "verdict", "choice"});
    for (const auto &p : pages) {
        // crc_cells gives its cells in the order bytes, reference, UMTS, ARC, verdict. The flag
        // goes in after the first, so the eight cells stay in step with the eight headings above.
        const auto crc = crc_cells(p.crc);
        t.add({std::to_string(p.page), crc[0], hex_number(p.flag, 2), crc[1], crc[2], crc[3],
               crc[4], std::string(page_verdict_name(p.verdict))});
    }
    return t.render();
}

// An empty choice becomes null rather than a number, because 0 is a real page index.
Json pages_json(const std::vector<PageCheck> &pages, const std::optional<size_t> &chosen) {
    Json list = Json::array();
    for (const auto &p : pages) {
        Json page = {{"page", p.page}, {"flag", p.flag}};
        page.update(crc_json(p.crc));
        // Set after the merge, so the page's own verdict stands even if crc_json brings a member
        // of that name.
        page["verdict"] = page_verdict_name(p.verdict);
        list.push_back(page);
    }
    return {{"selected", chosen ? Json(*chosen) : Json(nullptr)}, {"pages", list}};
}

}  // namespace

// The pages of an otp image and the tests of the selected one.
std::string check_text(const ImageCheck &c) {
    std::string out;
    out += "\n\nInformation pages (the first whose CRC holds and whose flag is 0x40)\n" +
           pages_table(c.infoPages) + "\nLens-shading pages\n" + pages_table(c.lscPages);
    if (c.infoPage) {
        // The block is found by the status field it reports to, not by its position. The result is
        // dereferenced at once: whenever infoPage is set, c.blocks must hold a wbStatus entry with
        // at least one CRC.
        const BlockCheck &wb =
            *std::find_if(c.blocks.begin(), c.blocks.end(),
                          [](const BlockCheck &b) { return b.word.field == &CalStatus::wbStatus; });
        TextTable t({"page", "bytes", "reference", "CRC-16/UMTS", "CRC-16/ARC", "verdict"});
        auto row = crc_cells(wb.crcs.at(0));
        // The page number goes in front of the five CRC cells to fill the six columns.
        row.insert(row.begin(), std::to_string(*c.infoPage));
        t.add(row);
        out += "\nWhite-balance CRC of the selected page (no other page is tried)\n" + t.render() +
               "\nTests of the selected page (the decoder stops at its first " + "failure)\n" +
               tests_table(c);
    }
    return out;
}

// An image of the wrong size gets no "pages" member at all, so a reader of the JSON has to allow
// for its absence.
void add_check_json(const ImageCheck &c, Json &out) {
    if (c.sizeRight()) {
        out["pages"] = {{"info", pages_json(c.infoPages, c.infoPage)},
                        {"lsc", pages_json(c.lscPages, c.lscPage)}};
    }
}

}  // namespace zubcal::kinds::s5k4h7_otp
