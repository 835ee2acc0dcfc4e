/*
 * Turns stored lot measurements into control charts. A caller opens the database with
 * open_existing_history() and hands it to history_charts(), which queries the trend points of each
 * parameter, splits them by plug-in and gives each group to trend_chart() with the same baseline.
 * any_rule_broken() then looks only at finished charts.
 */
#include "history_charts.h"

#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>

#include <algorithm>
#include <filesystem>

#include "commands.h"

namespace zubcal::tool {
namespace {

// Charts come in the order in which plug-ins first appear among the points. Points from A, B, A
// give a chart of two points for A, then one of a single point for B.
void add_charts(std::vector<history::TrendChart> &charts, LotParameter parameter,
                std::vector<history::TrendPoint> points, size_t baseline) {
    std::vector<std::string> plugins;
    for (const auto &p : points) {
        if (std::find(plugins.begin(), plugins.end(), p.plugin) == plugins.end())
            plugins.push_back(p.plugin);
    }
    // No points also land here, so a parameter without data still gets a chart when
    // history_charts() does not skip it.
    if (plugins.size() <= 1) {
        charts.push_back(history::trend_chart(parameter, std::move(points), baseline));
        return;
    }
    for (const std::string &plugin : plugins) {
        std::vector<history::TrendPoint> mine;
        for (const auto &p : points) {
            if (p.plugin == plugin) mine.push_back(p);
        }
        charts.push_back(history::trend_chart(parameter, std::move(mine), baseline));
    }
}

}  // namespace

std::unique_ptr<history::Database> open_existing_history(const std::string &where) {
    std::error_code ec;
    // With `ec`, a path that cannot be looked up counts as absent instead of throwing a filesystem
    // error.
    if (!history::is_postgres_uri(where) && !std::filesystem::exists(where, ec)) {
        throw Error(where, "no such lot history");
    }
    return history::open_history(where);
}

std::vector<history::TrendChart> history_charts(history::Database &db,
                                                const std::vector<LotParameter> &parameters,
                                                size_t baseline, bool skipEmpty) {
    std::vector<history::TrendChart> charts;
    for (const LotParameter p : parameters) {
        auto points = history::trend_points(db, p);
        if (skipEmpty && points.empty()) continue;
        add_charts(charts, p, std::move(points), baseline);
    }
    return charts;
}

bool any_rule_broken(const std::vector<history::TrendChart> &charts) {
    return std::any_of(charts.begin(), charts.end(),
                       [](const history::TrendChart &c) { return !c.breaks.empty(); });
}

}  // namespace zubcal::tool
