/*
 * Opens a lot history that must already exist and makes control charts from it. The command-line
 * values land in DatabaseOptions and TrendOptions, whose open and settings methods translate them
 * for the history library. history_charts then queries the database once per parameter, and
 * add_charts splits the points by plug-in. check_excluded_lots is called by none of these
 * functions, so a caller that takes --exclude has to run it itself.
 */
#include "history_charts.h"

#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "commands.h"

namespace zubcal::tool {
namespace {

// Appends one chart per plug-in, in the order the plug-ins first appear, and keeps the order of
// the points within each. Points of plug-ins A, B, A give a chart of A with two points, then one
// of B with one.
void add_charts(std::vector<history::TrendChart> &charts, LotParameter parameter,
                std::vector<history::TrendPoint> points, const history::TrendSettings &settings) {
    std::vector<std::string> plugins;
    for (const auto &p : points) {
        if (std::find(plugins.begin(), plugins.end(), p.plugin) == plugins.end())
            plugins.push_back(p.plugin);
    }
    // No points at all also come this way, so an empty parameter still gets one chart unless the
    // caller skipped it.
    if (plugins.size() <= 1) {
        charts.push_back(history::trend_chart(parameter, std::move(points), settings));
        return;
    }
    for (const std::string &plugin : plugins) {
        std::vector<history::TrendPoint> mine;
        for (const auto &p : points) {
            // Copied, not moved, because the list is walked again for the next plug-in.
            if (p.plugin == plugin) mine.push_back(p);
        }
        charts.push_back(history::trend_chart(parameter, std::move(mine), settings));
    }
}

}  // namespace

history::OpenOptions DatabaseOptions::open(bool readOnly) const {
    history::OpenOptions o;
    o.readOnly = readOnly;
    o.schema = schema;
    o.timeout = std::chrono::seconds(timeout);
    // A wait for another import is said, not silent.
    o.onWait = [](const std::string &what) { std::cerr << "zubcal: " << what << '\n'; };
    return o;
}

std::unique_ptr<history::Database> open_existing_history(const std::string &where,
                                                         const DatabaseOptions &options) {
    std::error_code ec;
    // A PostgreSQL URI is no path, so the file test is skipped for it. With an error code exists
    // does not throw: a path that cannot be examined counts as missing.
    if (!history::is_postgres_uri(where) && !std::filesystem::exists(where, ec)) {
        throw Error(where, "no such lot history");
    }
    return history::open_history(where, options.open(true));
}

void add_database_options(CLI::App &cmd, DatabaseOptions &options) {
    cmd.add_option("--schema", options.schema,
                   "PostgreSQL: the schema the history's tables are in (lower-case letters, "
                   "digits and _)")
        ->capture_default_str();
    cmd.add_option("--db-timeout", options.timeout,
                   "Give up a wait for the history after SECONDS: another import's lock, a "
                   "statement, an answer from the server")
        ->capture_default_str()
        ->check(CLI::Range(1u, 86400u));
}

std::vector<history::TrendChart> history_charts(history::Database &db,
                                                const std::vector<LotParameter> &parameters,
                                                const history::TrendSettings &settings,
                                                bool skipEmpty) {
    std::vector<history::TrendChart> charts;
    for (const LotParameter p : parameters) {
        auto points = history::trend_points(db, p, settings.values);
        // Must come before the points are moved away in the next line.
        if (skipEmpty && points.empty()) continue;
        add_charts(charts, p, std::move(points), settings);
    }
    return charts;
}

void check_excluded_lots(const std::vector<history::LotRecord> &lots,
                         const history::TrendSettings &settings) {
    for (const std::string &name : settings.exclude) {
        // Names must match exactly, and the first unknown one throws. An empty list passes.
        if (std::ranges::none_of(lots, [&](const auto &l) { return l.name == name; })) {
            throw Error(name, "no such lot in the history, so it cannot be excluded");
        }
    }
}

history::TrendSettings TrendOptions::settings() const {
    history::TrendSettings s;
    // Any text other than "xbar-s" means between-within. The option's IsMember check keeps other
    // names out, so a new method has to be added in both places.
    s.method =
        method == "xbar-s" ? history::ChartMethod::xbarS : history::ChartMethod::betweenWithin;
    // acceptedOnly wins if both flags are set, a case the command line rules out.
    s.values = acceptedOnly        ? history::ValueSource::accepted
               : withLimitFailures ? history::ValueSource::acceptedOrLimitFailure
                                   : history::ValueSource::measurements;
    s.baselineLots = baseline;
    s.exclude = exclude;
    return s;
}

void add_trend_options(CLI::App &cmd, TrendOptions &options) {
    cmd.add_option("--chart", options.method,
                   "How the limits of the lot means are made: between-within (an I chart of the "
                   "lot means with moving-range limits, for lots of many images that differ a "
                   "little from lot to lot) or xbar-s (the classic X-bar/S, within-lot sigma "
                   "only)")
        ->capture_default_str()
        ->check(CLI::IsMember({"between-within", "xbar-s"}));
    // A moving range is the difference between two neighbouring lots, so a baseline of one lot
    // could not give any.
    cmd.add_option("--baseline", options.baseline, "The first LOTS lots give the control limits")
        ->capture_default_str()
        ->check(CLI::Range(size_t(2), size_t(100000)));
    // Each --exclude takes one value, so in "--exclude L1 image.bin" the second word stays an
    // input. Repeated uses add up.
    cmd.add_option("--exclude", options.exclude,
                   "Leave lot LOT out of the baseline (it is still judged); may be repeated")
        ->take_all()
        ->allow_extra_args(false);
    cmd.add_flag("--accepted-only", options.acceptedOnly,
                 "Chart only the values of blocks the plug-in accepted, leaving out (and counting "
                 "per lot) those that failed only their limits; the Cpk stays of the measurements");
    // excludes looks the other option up by name, so --accepted-only has to be added first.
    cmd.add_flag("--with-limit-failures", options.withLimitFailures,
                 "Chart every value read, of blocks that failed a consistency test too (AF codes "
                 "stored swapped), which are left out by default; the Cpk stays of the "
                 "measurements")
        ->excludes("--accepted-only");
}

}  // namespace zubcal::tool
