// What the lot history answers: its lots, one serial's images, the serials
// carried by more than one image, and one parameter's figures lot by lot.
// Everything oldest first (by import time, then by order of import).
#pragma once

#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/history_records.h>
#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/lot/lot_parameters.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::history {

std::vector<LotRecord> history_lots(Database &db);

// The SQL that reads the time column `column` as the history writes times,
// ISO 8601 in UTC ("2026-12-18T03:28:47Z"), on either engine.
std::string time_text(const Database &db, std::string_view column);

// Every image that carries `serial`, of any plug-in, compared as people
// type serials: spaces around it left out, ASCII letters of either case
// alike (as kSerialKey).
std::vector<StoredImage> serial_images(Database &db, const std::string &serial);

// The serial as kSerialKey compares it.
std::string serial_key(std::string_view serial);

// `text` as the history compares times, "YYYY-MM-DD" or
// "YYYY-MM-DDTHH:MM:SSZ" (UTC); none for anything else, or a day or time
// that does not exist.
std::optional<std::string> iso_time(std::string_view text);

// Every (plug-in, serial) carried by more than one image, serials compared
// as serial_images() compares them (SerialRepeat::serial is serial_key(),
// each image keeps its own spelling), by plug-in and serial; with `since` (a
// date or time, ISO 8601), only the lots dated then or later
// (LotRecord::date, as every command orders lots) are looked at.
std::vector<SerialRepeat> serial_repeats(Database &db, const std::string &since = {});

// One point per lot and plug-in whose images held the parameter: the lot's
// figures of the values `values` names, its Cpk of the measurements
// whichever they are, and how many of its values failed only their limits.
std::vector<TrendPoint> trend_points(Database &db, LotParameter parameter,
                                     ValueSource values = ValueSource::measurements);

}  // namespace zubcal::history
