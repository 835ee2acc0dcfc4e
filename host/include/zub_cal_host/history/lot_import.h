// Storing one judged lot in the history: its images' rows and its figures
// per plug-in and parameter, all in one transaction, so that a lot is in
// the history whole or not at all.
#pragma once

#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/history_records.h>
#include <zub_cal_host/load/error.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zubcal::history {

// One image as the history stores it.
struct ImportedImage {
    std::string file;                  // the name as the file system has it: bytes
    std::optional<uint64_t> fileSize;  // none when the file could not be read
    std::string sha256;                // lower-case hex; empty when not read
    LotImage image;
};

struct LotHeader {
    std::string name, station;
    std::string importedAt;  // UTC, ISO 8601; empty: now
};

// The lot is in the history already: same name, same files.
class LotAlreadyImported : public Error {
  public:
    using Error::Error;
};

// Stores the lot: its images (those of no image size are no images, and
// are left out, as the statistics leave them out) and the figures of
// `summary`, which the same images gave. A lot of the same name and the
// same file contents is refused (LotAlreadyImported) unless `replace`,
// which takes the earlier one out in the same transaction. Returns the
// lot as stored.
LotRecord import_lot(Database &db, const LotHeader &header, std::span<const ImportedImage> images,
                     const LotSummary &summary, bool replace);

// The time now, as the history writes it.
std::string utc_now_text();

}  // namespace zubcal::history
