// Storing one judged lot in the history: its images' rows and its figures
// per plug-in and parameter, all in one transaction, so that a lot is in
// the history whole or not at all.
#pragma once

#include <zub_cal_host/core/error.h>
#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/history_records.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::history {

struct LotHeader {
    std::string name, station;
    std::string importedAt;  // UTC, ISO 8601; empty: now
    // The lot's date, UTC, ISO 8601; empty: the date of the lot it replaces,
    // or else the default date (set_default_date), or else its import's time.
    std::string date;
};

// A lot of that name is in the history already: a lot's name is its
// identity, whatever its files.
class LotAlreadyImported : public Error {
  public:
    using Error::Error;
};

// Of a lot as it was stored, its files (by SHA-256) that the history held
// already under other lots' names: the same bytes imported again.
struct FilesHeldElsewhere {
    uint64_t files = 0;      // the lot's files that were read
    uint64_t held = 0;       // of them, those whose bytes `lot` holds
    std::string lot;         // the other lot holding most of them; empty: none
    uint64_t otherLots = 0;  // lots besides `lot` holding some of them
    // Every file of the lot is held under `lot`: the lot is a copy of it.
    bool whole() const { return held > 0 && held == files; }
};

// A lot stored as its images are judged: each image's row goes in as it
// comes, so that a lot of 10^5 images is never held whole and its rows are
// written while the images are still being decoded; all inside one
// transaction, which finish() commits. A lot dropped unfinished leaves
// nothing of itself in the history.
//
// On SQLite the transaction holds the history's write lock: another import
// into the same file waits until this one has finished.
class LotImport {
  public:
    LotImport(Database &db, LotHeader header);
    LotImport(const LotImport &) = delete;
    LotImport &operator=(const LotImport &) = delete;
    ~LotImport();

    // Begins the transaction, waiting for another import's write lock on
    // SQLite. The first add() begins it when this has not: a run that
    // decodes in other processes begins it before they start, so that no
    // image of it waits for another run to end.
    void begin();

    // One image, as the statistics saw it, read from `file` (bytes). A
    // file of no image size is stored with its error, but is no image: the
    // lot's images and yield leave it out, as the statistics do.
    void add(std::string_view file, std::optional<uint64_t> fileSize, std::string_view sha256,
             const LotImage &image);

    // The lot's date when none is given, known only once its images are
    // (their newest modification time): before complete(). A lot that
    // replaces another keeps that one's date instead, unless the header
    // gives one.
    void set_default_date(std::string date) { defaultDate_ = std::move(date); }

    // After complete(): the lot replaced another and kept its date.
    bool kept_replaced_date() const { return keptReplacedDate_; }

    // Stores the lot's figures from `summary`, which the same images gave,
    // and commits. A lot of the same name is refused (LotAlreadyImported)
    // unless `replace`, which takes the earlier one out whole in the same
    // transaction; the lot takes its place by its date. Returns the lot as
    // stored.
    // Once it throws, nothing of the lot is left in the history.
    LotRecord finish(const LotSummary &summary, bool replace);

    // finish() in two steps, for a caller with more to write before the
    // lot may be committed: complete() does all of the work but the
    // commit, which commit() then does. Either one, once it throws, leaves
    // nothing of the lot in the history.
    void complete(const LotSummary &summary, bool replace);
    LotRecord commit();

    // After complete(): the lot's files the history held already under
    // another lot, which the caller warns of.
    const FilesHeldElsewhere &held_elsewhere() const { return heldElsewhere_; }

  private:
    void settle(const LotSummary &summary, bool replace);
    void abandon() noexcept;

    Database &db_;
    LotHeader header_;
    std::optional<Transaction> transaction_;
    int64_t lotId_ = 0;
    int64_t seq_ = 0;
    uint64_t filesOfNoImageSize_ = 0;
    std::string defaultDate_;
    bool keptReplacedDate_ = false;
    std::unique_ptr<RowWriter> rows_;
    std::vector<SqlValue> row_;
    std::string fileText_;  // the row's file name as display text, which row_ views
    // Every image's SHA-256, for what tells this lot's files from another's.
    std::vector<std::string> hashes_;
    // The lot's figures of its accepted values, worked out as it comes.
    struct AcceptedFigures;
    std::unique_ptr<AcceptedFigures> accepted_;
    LotRecord lot_;  // as complete() stored it
    FilesHeldElsewhere heldElsewhere_;
};

// The time now, as the history writes it.
std::string utc_now_text();

}  // namespace zubcal::history
