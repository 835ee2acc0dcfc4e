// Pieces the report page's files share.
#pragma once

#include <zub_cal_host/report_page.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace zubcal::report {

std::string base64(std::string_view bytes);
// <td> with the status name, coloured by whether it is OK.
std::string status_cell(std::string_view name);
// A file name, linked to its sheet when it has one.
std::string file_link(const std::string &file, const SheetLink &link);
// A JSON number as a right-aligned cell; "-" for null.
std::string number_cell(const Json &value);

}  // namespace zubcal::report
