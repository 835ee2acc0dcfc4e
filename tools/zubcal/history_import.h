// A lot command's import into the lot history (--db): the options, each
// image with its fingerprint as the lot session hands it on, and the import
// once the lot is judged.
#pragma once

#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/lot_import.h>
#include <zub_cal_host/run/image_row.h>

#include <CLI/CLI.hpp>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history_charts.h"

namespace zubcal::tool {

struct HistoryOptions {
    std::string db;            // --db: a SQLite file or a postgresql:// URI
    std::string lot;           // --lot: default, the lot folder's name
    std::string station;       // --station: default, this machine's name
    DatabaseOptions database;  // --schema, --db-timeout
    std::string date;          // --date: default, the newest modification time of the lot's images
    bool replace = false;

    bool wanted() const { return !db.empty(); }
};

// `lotOption` names the option of the lot's name ("--lot"; report, whose
// --lot asks for a lot page, takes "--lot-name").
void add_history_options(CLI::App &cmd, HistoryOptions &options,
                         const std::string &lotOption = "--lot");

// The lot's images stored as the run goes, and the lot's figures once it
// is judged. Made before the run, so that a history that cannot be opened
// stops it before any decode.
class HistoryImport {
  public:
    // Begins opening the history: it opens while the inputs are looked for.
    HistoryImport(const HistoryOptions &options, const std::vector<std::string> &inputs);
    ~HistoryImport();

    // Waits for the history to be open, and on SQLite for another
    // import's write lock; throws Error when it cannot be had. Called
    // before the workers are started, which must find no thread of this
    // one running and no wait ahead of their rows.
    void ready();

    // One image of the lot, as the statistics saw it, read from file `file`
    // (bytes): the size and SHA-256 of the bytes read (none and empty when
    // none were).
    void add(const std::string &file, std::optional<uint64_t> fileSize, std::string_view sha256,
             const LotImage &image);

    // Stores the lot's figures and commits it; a line on `text` says where
    // it went. Throws Error naming the database.
    void store(const LotSummary &summary, std::ostream &text);

    // store() in two steps: begin_store() does the work but the commit on
    // a thread of its own, while the caller writes its outputs; store()
    // then commits. Destroyed between the two, the import stores nothing.
    void begin_store(const LotSummary &summary);
    void store(std::ostream &text);

  private:
    HistoryOptions options_;
    history::LotHeader header_;
    std::future<std::unique_ptr<history::Database>> opening_;
    std::unique_ptr<history::Database> db_;
    std::unique_ptr<history::LotImport> import_;
    std::future<void> storing_;
    // The newest modification time of the lot's images (seconds since 1970).
    std::optional<int64_t> newest_;
};

}  // namespace zubcal::tool
