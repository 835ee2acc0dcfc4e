// Pieces the report page's files share.
#pragma once

#include <zub_cal_host/report/report_page.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace zubcal::report {

std::string base64(std::string_view bytes);
// <td> with the status name, coloured by whether it is OK.
std::string status_cell(std::string_view name);
// A file name, linked to its sheet when it has one.
std::string file_link(const std::string &file, const SheetLink &link);
// A JSON number as a right-aligned cell; "-" for null. A value in its
// shortest exact form, a statistic (mean, sd, Cpk) to six digits, a
// percentage with one decimal.
std::string number_cell(const Json &value);
std::string statistic_cell(const Json &value);
std::string percent_cell(const Json &value);
// A file name whose path parts do not wrap inside themselves: the page may
// break a long name after a '/' only.
std::string file_html(std::string_view name);
// "and N more" under a list cut short; nothing when nothing was cut.
std::string more_html(uint64_t more);

}  // namespace zubcal::report
