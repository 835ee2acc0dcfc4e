// The tables of a DW9763/S5K3L6 EEPROM image's check: its CRC blocks in
// image order and the decoders' tests.
#include <zub_cal_host/check/check_text_parts.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_layout.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_ops.h>
#include <zub_cal_host/text/text_table.h>

#include <algorithm>

namespace zubcal::kinds::dw9763_s5k3l6 {

using check_text::crc_cells;
using check_text::tests_table;

// The CRC blocks and the tests of a dw image.
std::string check_text(const ImageCheck &c) {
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

// The blocks say it all: the JSON has nothing of the kind's own.
void add_check_json(const ImageCheck &, Json &) {}

}  // namespace zubcal::kinds::dw9763_s5k3l6
