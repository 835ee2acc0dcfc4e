// What the history commands and the history page read alike: a history
// that must exist already, and the control charts of its parameters.
#pragma once

#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/lot/lot_parameters.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

namespace zubcal::tool {

// How every command that opens a history opens it: --schema (PostgreSQL's)
// and --db-timeout.
struct DatabaseOptions {
    std::string schema = std::string(history::kDefaultSchema);
    unsigned timeout = 120;  // seconds

    history::OpenOptions open(bool readOnly) const;
};
void add_database_options(CLI::App &cmd, DatabaseOptions &options);

// A history is read where it is, read-only: a SQLite file that is not there
// is a mistyped name, not a new history, and nothing is made or changed in
// the database, a history or not. Throws Error naming it.
std::unique_ptr<history::Database> open_existing_history(const std::string &where,
                                                         const DatabaseOptions &options);

// The charts of `parameters` in order, one per plug-in whose images held a
// parameter (as the lot statistics keep the kinds apart); with `skipEmpty`,
// a parameter no lot holds has no chart.
std::vector<history::TrendChart> history_charts(history::Database &db,
                                                const std::vector<LotParameter> &parameters,
                                                const history::TrendSettings &settings,
                                                bool skipEmpty);

// Throws Error for a lot to exclude that the history does not hold: a
// mistyped name would leave the baseline as it was without a word.
void check_excluded_lots(const std::vector<history::LotRecord> &lots,
                         const history::TrendSettings &settings);

// The chart options that trend and the history page share: --chart,
// --baseline, --exclude, --accepted-only, --with-limit-failures.
struct TrendOptions {
    std::string method = "between-within";
    size_t baseline = history::kDefaultBaselineLots;
    std::vector<std::string> exclude;
    bool acceptedOnly = false;
    bool withLimitFailures = false;

    history::TrendSettings settings() const;
};
void add_trend_options(CLI::App &cmd, TrendOptions &options);

}  // namespace zubcal::tool
