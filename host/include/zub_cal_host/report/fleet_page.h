// The fleet page: what many devices' logs say, as one self-contained HTML
// page in the style of the lot report (report_page.h). Values a reader or a
// program may want to check carry data- attributes:
//   #fleet       data-devices, data-all-ok, data-without-lines
//   tr.outcome   data-outcome, data-devices
//   tr.group     data-word, data-status, data-evidence, data-devices
#pragma once

#include <zub_cal_host/device_log/fleet.h>

#include <string>
#include <string_view>

namespace zubcal::report {

// `where`: what the fleet is (the folders read), a line under the title.
std::string fleet_page_html(const FleetSummary &summary, std::string_view where);

}  // namespace zubcal::report
