#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/history/lot_import.h>
#include <zub_cal_host/run/sha256.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "lot_figures.h"

namespace zubcal::history {
namespace {

std::vector<std::string> image_columns() {
    std::vector<std::string> columns{"lot_id",    "seq",    "file",         "file_text",
                                     "file_size", "sha256", "plugin",       "serial",
                                     "ok",        "error",  "no_image_size"};
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        const std::string_view word = kBatchColumns[kFirstStatusColumn + w].name;
        if (has_status_column(word)) columns.push_back(status_column(word));
    }
    for (const LotParameterInfo &p : kLotParameters) {
        columns.push_back(value_column(p.name));
        if (p.limit == LotLimit::Window) {
            columns.push_back(low_column(p.name));
            columns.push_back(high_column(p.name));
        }
    }
    return columns;
}

// An absent value becomes SQL NULL, which keeps it apart from a measured 0.
SqlValue optional_real(const std::optional<double> &x) { return x ? SqlValue(*x) : SqlValue(); }

// The row's values view `file`, `sha256` and `m`, which outlive its run;
// `values` are m's, worked-out ones too.
void append_row(std::vector<SqlValue> &out, int64_t lotId, int64_t seq, std::string_view file,
                std::string_view fileText, std::optional<uint64_t> fileSize,
                std::string_view sha256, const LotImage &m, const LotValues &values) {
    const auto text = [](std::string_view t) { return t.empty() ? SqlValue() : TextView{t}; };
    out.emplace_back(lotId);
    out.emplace_back(seq);
    out.emplace_back(Bytes{file});
    out.emplace_back(TextView{fileText});
    out.push_back(fileSize ? SqlValue(int64_t(*fileSize)) : SqlValue());
    out.push_back(text(sha256));
    out.emplace_back(TextView{m.plugin});
    out.push_back(m.serialNumber ? TextView{*m.serialNumber} : SqlValue());
    out.emplace_back(int64_t(m.ok));
    out.push_back(text(m.error));
    out.emplace_back(int64_t(m.noImageSize));
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        if (!has_status_column(kBatchColumns[kFirstStatusColumn + w].name)) continue;
        const std::optional<int32_t> &code = m.status[w];
        // A status name fits in a short string: no allocation per cell.
        out.push_back(code ? SqlValue(status_name(*code)) : SqlValue());
    }
    for (size_t p = 0; p < kLotParameterCount; ++p) {
        out.push_back(optional_real(values[p]));
        if (kLotParameters[p].limit == LotLimit::Window) {
            const auto &w = m.windows[p];
            out.push_back(w ? SqlValue(w->low) : SqlValue());
            out.push_back(w ? SqlValue(w->high) : SqlValue());
        }
    }
}

// What tells one lot's files from another's: the hash of its files'
// hashes, in order of hash, so the order they were found in plays no part.
std::string lot_contents(std::vector<std::string> &hashes) {
    // Sorts the caller's vector in place. Files hashed b, a and files hashed a, b both give the
    // text "a\nb\n" and so the same contents; a file present twice counts twice.
    std::ranges::sort(hashes);
    std::string all;
    // A SHA-256 in hexadecimal is 64 characters, and the newline makes 65.
    all.reserve(hashes.size() * 65);
    for (const std::string &h : hashes) {
        all += h;
        all += '\n';
    }
    return sha256_hex(all);
}

// The lot statistics' figures, of the values of blocks that failed only
// their limits too.
void insert_summary_figures(Database &db, int64_t lotId, const LotSummary &summary) {
    const auto insert = db.prepare(
        "INSERT INTO lot_figures (lot_id, plugin, parameter, source, n, mean, sd, min, max, cpk) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)");
    const std::string source(figures_source(ValueSource::acceptedOrLimitFailure));
    for (const LotKindSummary &kind : summary.kinds) {
        for (const LotParameterSummary &p : kind.parameters) {
            const SqlValue row[] = {lotId,
                                    kind.plugin,
                                    std::string(kLotParameters[p.parameter].name),
                                    source,
                                    int64_t(p.count),
                                    p.mean,
                                    optional_real(p.sd),
                                    p.min,
                                    p.max,
                                    optional_real(p.cpk)};
            insert->run(row);
        }
    }
}

// The lot's serials that some other image carries too, compared as
// kSerialKey compares them, join the repeated ones (found through the
// key's index). The pairs of a lot replaced stay only while still repeated.
void note_repeated_serials(Database &db, int64_t lotId, bool lotsRemoved) {
    const auto keyOf = [](std::string_view table) {
        return serial_key_of(std::string(table) + ".serial");
    };
    if (lotsRemoved) {
        db.execute("DELETE FROM repeated_serials WHERE (SELECT COUNT(*) FROM images i WHERE " +
                   serial_key_matches(db.engine(), "i.serial", "repeated_serials.serial_key") +
                   " AND i.plugin = repeated_serials.plugin) < 2");
    }
    const SqlValue lot[] = {lotId};
    db.run("INSERT INTO repeated_serials (serial_key, plugin) SELECT DISTINCT " + keyOf("n") +
               ", n.plugin FROM images n WHERE n.lot_id = $1 AND " + keyOf("n") +
               " <> '' AND EXISTS (SELECT 1 FROM images o WHERE " + keyOf("o") + " = " +
               keyOf("n") + " AND o.plugin = n.plugin AND o.id <> n.id) ON CONFLICT DO NOTHING",
           lot);
}

// The lot's files (by SHA-256) that other lots hold too, each counted
// once, for the earliest lot holding its bytes: one look-up through the
// index on sha256 per distinct file of the lot, however many copies of it
// the history holds.
// The copies of this lot (a lot of its name replaced) are passed over: they
// hold its files because they are copies of it.
FilesHeldElsewhere files_held_elsewhere(Database &db, int64_t lotId, const std::string &name) {
    FilesHeldElsewhere held;
    const SqlValue lot[] = {lotId};
    db.run("SELECT COUNT(sha256) FROM images WHERE lot_id = $1", lot,
           [&](const Row &r) { held.files = uint64_t(r.integer(0)); });
    const SqlValue key[] = {lotId, name};
    db.run(
        "WITH mine AS (SELECT sha256, COUNT(*) AS files FROM images "
        "WHERE lot_id = $1 AND sha256 IS NOT NULL GROUP BY sha256) "
        "SELECT l.name, SUM(m.files) FROM mine m JOIN lots l ON l.id = (SELECT o.lot_id "
        "FROM images o JOIN lots ol ON ol.id = o.lot_id WHERE o.sha256 = m.sha256 AND "
        "o.lot_id <> $1 AND (ol.copy_of IS NULL OR ol.copy_of <> $2) ORDER BY o.id LIMIT 1) "
        "GROUP BY l.name ORDER BY SUM(m.files) DESC, l.name",
        key, [&](const Row &r) {
            if (held.lot.empty()) {
                held.lot = r.text(0);
                held.held = uint64_t(r.integer(1));
            } else {
                ++held.otherLots;
            }
        });
    return held;
}

}  // namespace

// Gives UTC to the second in a fixed layout such as 2001-02-03T04:05:06Z, whose text order is also
// its time order.
std::string utc_now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

struct LotImport::AcceptedFigures {
    std::vector<PluginFigures> kinds;
};

LotImport::LotImport(Database &db, LotHeader header)
    : db_(db), header_(std::move(header)), accepted_(std::make_unique<AcceptedFigures>()) {
    // A name is text in the history, alike on both engines (PostgreSQL
    // takes no other): bytes that are not UTF-8 are kept as \xHH.
    header_.name = utf8_text(header_.name);
    header_.station = utf8_text(header_.station);
}

LotImport::~LotImport() = default;

void LotImport::begin() {
    if (transaction_) return;
    transaction_.emplace(db_);
    // In place until finish() knows the lot's figures and contents.
    const SqlValue row[] = {header_.name, header_.station, utc_now_text(),
                            int64_t{0},   int64_t{0},      ""};
    db_.run(
        "INSERT INTO lots (name, station, imported_at, images, passed, contents) "
        "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
        row, [&](const Row &r) { lotId_ = r.integer(0); });
    const std::vector<std::string> columns = image_columns();
    rows_ = db_.insert_rows("images", columns);
    row_.reserve(columns.size());
}

void LotImport::add(std::string_view file, std::optional<uint64_t> fileSize,
                    std::string_view sha256, const LotImage &image) {
    begin();
    row_.clear();
    const LotValues values = lot_parameter_values(image);
    fileText_ = file_name_text(file);
    append_row(row_, lotId_, seq_++, file, fileText_, fileSize, sha256, image, values);
    rows_->add(row_);
    hashes_.emplace_back(sha256);
    // A file of no image size is stored with its error, but is no image:
    // the lot's images and yield leave it out, as its statistics do.
    filesOfNoImageSize_ += image.noImageSize;
    add_accepted_values(accepted_->kinds, image.plugin, image.status, values, image.windows);
}

LotRecord LotImport::finish(const LotSummary &summary, bool replace) {
    complete(summary, replace);
    return commit();
}

// Leaves the transaction open on success, so the caller can still do other work before commit().
// On failure the transaction is dropped first and the error then passed on, after which commit()
// refuses.
void LotImport::complete(const LotSummary &summary, bool replace) {
    try {
        settle(summary, replace);
    } catch (...) {
        abandon();
        throw;
    }
}

LotRecord LotImport::commit() {
    // No transaction is held if nothing was ever begun or if the lot was abandoned.
    if (!transaction_) throw Error(db_.name(), "the lot was not completed, so not stored");
    try {
        transaction_->commit();
    } catch (...) {
        abandon();
        throw;
    }
    return lot_;
}

void LotImport::abandon() noexcept {
    // Nothing of the lot stays, on this connection either.
    rows_.reset();
    transaction_.reset();
}

void LotImport::settle(const LotSummary &summary, bool replace) {
    begin();
    rows_->finish();
    LotRecord &lot = lot_;
    lot = {header_.name,
           header_.station,
           header_.importedAt.empty() ? utc_now_text() : header_.importedAt,
           summary.images,
           summary.allOk,
           "",
           0,
           ""};
    const std::string contents = lot_contents(hashes_);
    if (db_.engine() == Engine::Postgres) {
        // Of two imports of one lot at once, the second waits here for the
        // first to end, and then sees it below. (SQLite's write lock,
        // held since the first image, does the same.)
        const SqlValue name[] = {lot.name};
        db_.run("SELECT pg_advisory_xact_lock(7432002, hashtext($1))", name);
    }
    std::vector<int64_t> earlier;
    bool sameFiles = false;
    std::string earlierDate;
    const SqlValue key[] = {lot.name, lotId_};
    db_.run("SELECT id, contents, " + time_text(db_, "lot_date") +
                " FROM lots WHERE name = $1 AND id <> $2",
            key, [&](const Row &r) {
                earlier.push_back(r.integer(0));
                sameFiles = sameFiles || r.text(1) == contents;
                earlierDate = r.text(2);
            });
    if (!earlier.empty() && !replace) {
        throw LotAlreadyImported(db_.name(), "lot '" + printable_text(lot.name) +
                                                 "' is in the history already, with " +
                                                 (sameFiles ? "the same files" : "other files"));
    }
    for (const int64_t id : earlier) {
        const SqlValue which[] = {id};
        db_.run("DELETE FROM lots WHERE id = $1", which);
    }
    // A lot replaced keeps its place in the history: its date stays unless
    // one is given, since the files' times of a lot imported again (copied,
    // restored) say nothing of when it was made.
    keptReplacedDate_ = header_.date.empty() && !earlierDate.empty();
    lot.date = !header_.date.empty()   ? header_.date
               : keptReplacedDate_     ? earlierDate
               : !defaultDate_.empty() ? defaultDate_
                                       : lot.importedAt;
    lot.filesOfNoImageSize = filesOfNoImageSize_;
    // A lot whose every file another lot holds is that lot imported again
    // under another name: a copy, which the charts leave out of their
    // baseline (its moving range of 0 would narrow their limits).
    heldElsewhere_ = files_held_elsewhere(db_, lotId_, lot.name);
    if (heldElsewhere_.whole()) lot.copyOf = heldElsewhere_.lot;
    const SqlValue figures[] = {lot.importedAt,
                                int64_t(lot.images),
                                int64_t(lot.passed),
                                contents,
                                lot.date,
                                int64_t(lot.filesOfNoImageSize),
                                lot.copyOf.empty() ? SqlValue() : SqlValue(lot.copyOf),
                                lotId_};
    db_.run(
        "UPDATE lots SET imported_at = $1, images = $2, passed = $3, contents = $4, "
        "lot_date = $5, no_image_size_files = $6, copy_of = $7 WHERE id = $8",
        figures);
    if (db_.engine() == Engine::Postgres) {
        // Each import notes its repeats against the images committed
        // before it: two imports whose transactions overlap would each miss
        // the other's. The upkeep is taken in turn, and the lock held to the
        // commit, so the later one sees the earlier one's images. (SQLite's
        // write lock does the same.)
        db_.execute("SELECT pg_advisory_xact_lock(7432003)");
    }
    note_repeated_serials(db_, lotId_, !earlier.empty());
    insert_summary_figures(db_, lotId_, summary);
    insert_figures(db_, lotId_, accepted_->kinds, ValueSource::accepted);
}

}  // namespace zubcal::history
