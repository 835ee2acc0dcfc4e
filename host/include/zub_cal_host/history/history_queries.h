// What the lot history answers: its lots, one serial's images, the serials
// carried by more than one image, and one parameter's figures lot by lot.
// Everything oldest first (by import time, then by order of import).
#pragma once

#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/history_records.h>
#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/lot/lot_parameters.h>

#include <string>
#include <string_view>
#include <vector>

namespace zubcal::history {

std::vector<LotRecord> history_lots(Database &db);

// Every image that carries `serial`, of any plug-in.
std::vector<StoredImage> serial_images(Database &db, const std::string &serial);

// Every (plug-in, serial) carried by more than one image, by plug-in and
// serial; with `since` (a date or time, ISO 8601), only the lots imported
// then or later are looked at.
std::vector<SerialRepeat> serial_repeats(Database &db, const std::string &since = {});

// One point per lot and plug-in whose images held the parameter: the lot's
// figures of the values `values` names.
std::vector<TrendPoint> trend_points(Database &db, LotParameter parameter,
                                     ValueSource values = ValueSource::accepted);

}  // namespace zubcal::history
