// A lot's figures per plug-in and parameter as the history keeps them: of
// the values of every image whose block the plug-in accepted, worked out as
// the images are stored (and, for a history from before, from its stored
// images when it is migrated), beside the lot statistics' own figures, which
// take the values of blocks that failed only their limits too.
#pragma once

#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/lot/lot_parameters.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::history {

// lot_figures.source: whose values a row's figures are of.
std::string_view figures_source(ValueSource values);

// Mean and sd by Welford's running update, as the lot statistics make them.
struct Running {
    uint64_t n = 0;
    double mean = 0, m2 = 0;
    void add(double x);
    double sd() const;
};

// One lot's figures for one parameter and plug-in, the Cpk as the lot
// statistics define it: of a window, each image's margins to its own window.
struct LotFigures {
    uint64_t n = 0;
    Running x, upper, lower;
    double min = 0, max = 0;
    void add(double value, const std::optional<LotWindow> &window);
    std::optional<double> cpk(LotLimit limit) const;
};

// Every parameter's figures of one plug-in's images of a lot.
struct PluginFigures {
    std::string plugin;
    std::array<LotFigures, kLotParameterCount> figures{};
};

// Adds one image's accepted values to the figures of its plug-in.
void add_accepted_values(std::vector<PluginFigures> &lot, const std::string &plugin,
                         const BlockStatuses &status, const LotValues &values,
                         const std::array<std::optional<LotWindow>, kLotParameterCount> &windows);

// Stores the figures of lot `lotId` as lot_figures rows of `values`.
void insert_figures(Database &db, int64_t lotId, const std::vector<PluginFigures> &lot,
                    ValueSource values);

// Works out and stores the accepted figures of every lot from its images,
// of the parameters a history of `version` has columns for.
void insert_accepted_figures_from_images(Database &db, int64_t version);

}  // namespace zubcal::history
