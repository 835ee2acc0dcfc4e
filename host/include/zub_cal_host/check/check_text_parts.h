// The parts of a check's text and JSON every kind shares, for each kind's
// own tables (CheckKindOps::checkText, addCheckJson).
#pragma once

#include <zub_cal_host/check/image_check.h>

#include <string>
#include <vector>

namespace zubcal {

namespace check_text {

// A CRC as table cells: bytes, reference, CRC-16/UMTS, CRC-16/ARC, verdict.
std::vector<std::string> crc_cells(const CrcCheck &c);
// Every block's tests after its CRCs, in word order.
std::string tests_table(const ImageCheck &c);

}  // namespace check_text

// A CRC as JSON: name, range, reference, both readings, whether it matches.
Json crc_json(const CrcCheck &c);

}  // namespace zubcal
