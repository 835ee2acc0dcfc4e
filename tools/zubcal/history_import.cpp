#include "history_import.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/run/sha256.h>
#include <zub_cal_host/text/number_text.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "history_charts.h"

namespace zubcal::tool {
namespace {

// A lot is named after its folder: the first input's, or the folder the
// first file named lies in.
std::string default_lot_name(const std::vector<std::string> &inputs) {
    if (inputs.empty()) return "lot";
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(inputs.front()), ec).lexically_normal();
    if (!fs::is_directory(p, ec)) p = p.parent_path();
    if (!p.has_filename()) p = p.parent_path();
    const std::string name = p.filename().native();
    return name.empty() ? "lot" : utf8_text(name);
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return utf8_text(name);
}

// The same bytes under two lots' names are most likely one lot imported
// twice: said in words, naming the earlier lot.
void warn_of_files_held_elsewhere(const history::LotRecord &lot,
                                  const history::FilesHeldElsewhere &held) {
    if (held.held == 0) return;
    std::cerr << "zubcal: warning: lot '" << printable_text(lot.name) << "': ";
    if (held.whole()) {
        std::cerr << (held.files == 1 ? "its one file is"
                                      : "all its " + std::to_string(held.files) + " files are")
                  << " in the history already as lot '" << printable_text(held.lot)
                  << "' (the same bytes imported again); stored as a copy of it, which the "
                     "control charts leave out of their baseline\n";
        return;
    }
    std::cerr << held.held << " of its " << count_text(held.files, "file", "files")
              << (held.held == 1 ? " is" : " are") << " in the history already under lot '"
              << printable_text(held.lot) << "'";
    if (held.otherLots > 0) {
        std::cerr << " (some also under " << count_text(held.otherLots, "other lot", "other lots")
                  << ")";
    }
    std::cerr << ", the same bytes imported again\n";
}

}  // namespace

void add_history_options(CLI::App &cmd, HistoryOptions &options, const std::string &lotOption) {
    cmd.add_option("--db", options.db,
                   "Store every image's row and the lot's figures in the lot history DB: a SQLite "
                   "file (made when missing) or a postgresql:// URI");
    cmd.add_option(lotOption, options.lot, "The lot's name in the history (default: its folder's)");
    cmd.add_option("--station", options.station,
                   "The station the lot comes from (default: this machine's name)");
    cmd.add_option("--date", options.date,
                   "The lot's date, which orders the history: YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ "
                   "(UTC; default: the newest modification time of its images)");
    add_database_options(cmd, options.database);
    cmd.add_flag("--replace", options.replace,
                 "Store a lot whose name is in the history already in place of the earlier one, "
                 "whole, keeping its date (and so its place) unless --date gives another");
}

HistoryImport::HistoryImport(const HistoryOptions &options, const std::vector<std::string> &inputs)
    : options_(options) {
    if (!options.date.empty()) {
        const auto date = history::iso_time(options.date);
        if (!date) {
            throw Error(options.date, "not a date: give YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC)");
        }
        header_.date = date->size() == 10 ? *date + "T00:00:00Z" : *date;
    }
    header_.name = options.lot.empty() ? default_lot_name(inputs) : options.lot;
    header_.station = options.station.empty() ? host_name() : options.station;
    // Made ready here too: done before the workers are forked, the
    // hashing's setup is done once for all of them.
    opening_ =
        std::async(std::launch::async, [where = options.db, open = options.database.open(false)] {
            prepare_sha256();
            return history::open_history(where, open);
        });
}

HistoryImport::~HistoryImport() {
    // A run stopped before ready(), or between begin_store() and store(),
    // leaves the thread to finish unseen; the lot is then not committed.
    if (opening_.valid()) opening_.wait();
    if (storing_.valid()) storing_.wait();
}

void HistoryImport::ready() {
    if (db_) return;
    db_ = opening_.get();
    import_ = std::make_unique<history::LotImport>(*db_, header_);
    // Another import's write lock is waited for here, not while this run's
    // workers wait for their rows to be taken.
    import_->begin();
}

void HistoryImport::add(const std::string &file, std::optional<uint64_t> fileSize,
                        std::string_view sha256, const LotImage &image) {
    struct stat st {};
    if (header_.date.empty() && ::stat(file.c_str(), &st) == 0) {
        newest_ = std::max<int64_t>(newest_.value_or(st.st_mtim.tv_sec), st.st_mtim.tv_sec);
    }
    import_->add(file, fileSize, sha256, image);
}

void HistoryImport::store(const LotSummary &summary, std::ostream &text) {
    begin_store(summary);
    store(text);
}

void HistoryImport::begin_store(const LotSummary &summary) {
    // The thread keeps its own copy: a command that stops on an error in
    // the meantime has its summary gone before this import.
    if (header_.date.empty() && newest_) {
        const std::time_t seconds = static_cast<std::time_t>(*newest_);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
        import_->set_default_date(text);
    }
    storing_ = std::async(std::launch::async,
                          [this, summary] { import_->complete(summary, options_.replace); });
}

void HistoryImport::store(std::ostream &text) {
    try {
        storing_.get();
        const history::LotRecord lot = import_->commit();
        text << "Stored lot '" << printable_text(lot.name) << "' (" << lot.images << " images"
             << (lot.filesOfNoImageSize > 0
                     ? " and " + count_text(lot.filesOfNoImageSize, "file", "files") +
                           " of no image size"
                     : std::string())
             << ", station '" << printable_text(lot.station) << "') in "
             << printable_text(db_->name()) << "\n";
        if (import_->kept_replaced_date()) {
            text << "It replaced the lot of that name and kept its date, " << lot.date
                 << " (--date gives it another)\n";
        }
        warn_of_files_held_elsewhere(lot, import_->held_elsewhere());
    } catch (const history::LotAlreadyImported &e) {
        throw Error(e.subject(), e.reason() + "; --replace stores this one in its place");
    }
}

}  // namespace zubcal::tool
