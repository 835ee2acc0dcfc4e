/*
 * Turns the measured values of a lot into count, mean, spread, extremes and cpk per plug-in and
 * parameter, and stores them as rows of lot_figures. Values go one at a time through
 * add_accepted_values into running sums, so no list of them is kept, and insert_figures reads the
 * sums out once the lot is complete. The version 3 migration takes the same path through
 * insert_accepted_figures_from_images, which feeds it from stored image rows instead.
 */
#include "lot_figures.h"

#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace zubcal::history {
namespace {

SqlValue optional_real(const std::optional<double> &x) { return x ? SqlValue(*x) : SqlValue(); }

// The reference points into the vector, so it holds only until another plug-in is appended to the
// same lot.
PluginFigures &figures_of(std::vector<PluginFigures> &lot, const std::string &plugin) {
    for (PluginFigures &f : lot) {
        if (f.plugin == plugin) return f;
    }
    return lot.emplace_back(PluginFigures{plugin, {}});
}

}  // namespace

// These words are stored in the source column, part of the primary key of lot_figures, so changing
// one would cut off the rows already written under it.
std::string_view figures_source(ValueSource values) {
    switch (values) {
        case ValueSource::accepted:
            return "accepted";
        case ValueSource::acceptedOrLimitFailure:
            return "accepted_or_limit_failure";
        case ValueSource::measurements:
            // Not stored: made at read time of the two above, per the
            // parameter's block (stored_source).
            return {};
    }
    return {};
}

// Welford's update: d uses the mean from before the value and the second factor the mean after it,
// so the order matters. Adding 1 and then 3 gives mean 2 and m2 = 2 * (3 - 2) = 2, an sd of sqrt(2
// / 1), about 1.41.
void Running::add(double value) {
    ++n;
    const double d = value - mean;
    mean += d / static_cast<double>(n);
    m2 += d * (value - mean);
}

double Running::sd() const { return n >= 2 ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0; }

// Each value is measured against its own window, so images with different limits can share one
// lot. Values without a window leave upper and lower alone, whose n may then be smaller than this
// one.
void LotFigures::add(double value, const std::optional<LotWindow> &window) {
    min = n ? std::min(min, value) : value;
    max = n ? std::max(max, value) : value;
    ++n;
    x.add(value);
    if (window) {
        upper.add(window->high - value);
        lower.add(value - window->low);
    }
}

// The smaller of the two margins' mean over three sd. With the window 0 to 10 and values 5 and 7,
// the upper margins average 4 and the lower 6, both with sd 1.41, so the result is 4 / 4.24, about
// 0.94.
std::optional<double> LotFigures::cpk(LotLimit limit) const {
    const auto oneSided = [](const Running &r) -> std::optional<double> {
        if (r.n < 2 || r.sd() == 0) return std::nullopt;
        return r.mean / (3 * r.sd());
    };
    switch (limit) {
        case LotLimit::None:
            return std::nullopt;
        case LotLimit::Window: {
            const auto u = oneSided(upper), l = oneSided(lower);
            if (!u || !l) return std::nullopt;
            return std::min(*u, *l);
        }
        case LotLimit::AboveZero:
            return oneSided(x);
    }
    return std::nullopt;
}

void add_accepted_values(std::vector<PluginFigures> &lot, const std::string &plugin,
                         const BlockStatuses &status, const LotValues &values,
                         const std::array<std::optional<LotWindow>, kLotParameterCount> &windows) {
    PluginFigures *figures = nullptr;
    for (size_t p = 0; p < kLotParameterCount; ++p) {
        if (!values[p]) continue;
        // A block without a status compares unequal to OK too, so its values are left out.
        if (status[status_index(kLotParameters[p].block)] != OK) continue;
        // Looked up only at the first accepted value: an image with none adds no entry for its
        // plug-in.
        if (figures == nullptr) figures = &figures_of(lot, plugin);
        figures->figures[p].add(*values[p], windows[p]);
    }
}

void insert_figures(Database &db, int64_t lotId, const std::vector<PluginFigures> &lot,
                    ValueSource values) {
    const auto insert = db.prepare(
        "INSERT INTO lot_figures (lot_id, plugin, parameter, source, n, mean, sd, min, max, cpk) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)");
    const std::string source(figures_source(values));
    for (const PluginFigures &kind : lot) {
        for (size_t p = 0; p < kLotParameterCount; ++p) {
            const LotFigures &f = kind.figures[p];
            if (f.n == 0) continue;
            const SqlValue row[] = {lotId,
                                    kind.plugin,
                                    std::string(kLotParameters[p].name),
                                    source,
                                    int64_t(f.n),
                                    f.x.mean,
                                    f.n >= 2 ? SqlValue(f.x.sd()) : SqlValue(),
                                    f.min,
                                    f.max,
                                    optional_real(f.cpk(kLotParameters[p].limit))};
            insert->run(row);
        }
    }
}

// The version picks the column names, so it must be the one the images table has at the moment of
// the call, not the one being migrated to.
void insert_accepted_figures_from_images(Database &db, int64_t version) {
    // Each image's value of every parameter, its block's status and its
    // window, as the rows hold them; a parameter without columns yet is
    // read as absent.
    std::string sql = "SELECT lot_id, plugin";
    // A missing column is selected as NULL to hold its place, since the reader below goes by
    // position alone.
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        const std::string_view word = kBatchColumns[kFirstStatusColumn + w].name;
        sql += has_status_column(word, version) ? ", " + status_column(word, version)
                                                : std::string(", NULL");
    }
    for (const LotParameterInfo &p : kLotParameters) {
        const bool window = p.limit == LotLimit::Window;
        if (!has_columns(p.name, version)) {
            sql += window ? ", NULL, NULL, NULL" : ", NULL";
            continue;
        }
        sql += ", " + value_column(p.name, version);
        if (window) {
            sql += ", " + low_column(p.name, version) + ", " + high_column(p.name, version);
        }
    }
    sql += " FROM images ORDER BY lot_id";
    std::map<int64_t, std::vector<PluginFigures>> lots;
    db.run(sql, {}, [&](const Row &r) {
        BlockStatuses status{};
        int c = 2;
        for (std::optional<int32_t> &code : status) {
            if (!r.null(c)) code = status_code(r.text(c));
            ++c;
        }
        LotValues values{};
        std::array<std::optional<LotWindow>, kLotParameterCount> windows{};
        for (size_t p = 0; p < kLotParameterCount; ++p) {
            if (!r.null(c)) values[p] = r.real(c);
            ++c;
            if (kLotParameters[p].limit == LotLimit::Window) {
                if (!r.null(c) && !r.null(c + 1)) windows[p] = LotWindow{r.real(c), r.real(c + 1)};
                // Skips both limits even when they are NULL, or every later parameter would read
                // its neighbour's column.
                c += 2;
            }
        }
        add_accepted_values(lots[r.integer(0)], r.text(1), status, values, windows);
    });
    for (const auto &[lotId, figures] : lots)
        insert_figures(db, lotId, figures, ValueSource::accepted);
}

}  // namespace zubcal::history
