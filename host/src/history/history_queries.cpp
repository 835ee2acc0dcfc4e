#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/text/record_json.h>
#include <zub_cal_host/text/text_escape.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>

namespace zubcal::history {
namespace {

constexpr std::string_view kLotColumns = "l.name, l.station, l.imported_at, l.images, l.passed";
constexpr int kLotColumnCount = 5;

// The lot columns from column `at` on.
LotRecord read_lot(const Row &r, int at = 0) {
    return {r.text(at), r.text(at + 1), r.text(at + 2), uint64_t(r.integer(at + 3)),
            uint64_t(r.integer(at + 4))};
}

// Mean and sd by Welford's running update, as the lot statistics make them.
struct Running {
    uint64_t n = 0;
    double mean = 0, m2 = 0;
    void add(double x) {
        ++n;
        const double d = x - mean;
        mean += d / static_cast<double>(n);
        m2 += d * (x - mean);
    }
    double sd() const { return n >= 2 ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0; }
};

// One lot's figures for one parameter and plug-in, the Cpk as the lot
// statistics define it: of a window, each image's margins to its own window.
struct LotFigures {
    uint64_t n = 0;
    Running x, upper, lower;
    double min = 0, max = 0;
    void add(double value, const std::optional<LotWindow> &window) {
        min = n ? std::min(min, value) : value;
        max = n ? std::max(max, value) : value;
        ++n;
        x.add(value);
        if (window) {
            upper.add(window->high - value);
            lower.add(value - window->low);
        }
    }
    std::optional<double> cpk(LotLimit limit) const {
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
};

// What read_image() reads, of images i and lots l.
std::string image_columns() {
    std::string sql = "SELECT " + std::string(kLotColumns) +
                      ", i.file, i.file_size, i.sha256, i.plugin, i.serial, i.ok";
    for (const StatusWord &w : kStatusWords) sql += ", i." + status_column(w.name);
    for (const LotParameterInfo &p : kLotParameters) sql += ", i." + value_column(p.name);
    return sql;
}

std::string image_select() {
    return image_columns() + " FROM images i JOIN lots l ON l.id = i.lot_id";
}

constexpr std::string_view kOldestFirst = "l.imported_at, l.id, i.seq";

StoredImage read_image(const Row &r) {
    StoredImage m;
    m.lot = read_lot(r);
    int c = kLotColumnCount;
    m.fileBytes = r.bytes(c++);
    m.file = file_name_text(m.fileBytes);
    m.fileSize = r.null(c) ? 0 : uint64_t(r.integer(c));
    ++c;
    m.sha256 = r.text(c++);
    m.plugin = r.text(c++);
    m.serial = r.text(c++);
    m.ok = r.integer(c++) != 0;
    for (size_t w = 0; w < kStatusWords.size(); ++w, ++c) m.status.push_back(r.text(c));
    for (size_t p = 0; p < kLotParameterCount; ++p, ++c) {
        if (!r.null(c)) m.values[p] = r.real(c);
    }
    return m;
}

}  // namespace

std::vector<LotRecord> history_lots(Database &db) {
    std::vector<LotRecord> lots;
    db.run("SELECT " + std::string(kLotColumns) + " FROM lots l ORDER BY l.imported_at, l.id", {},
           [&](const Row &r) { lots.push_back(read_lot(r)); });
    return lots;
}

std::vector<StoredImage> serial_images(Database &db, const std::string &serial) {
    std::vector<StoredImage> images;
    const SqlValue key[] = {serial};
    db.run(image_select() + " WHERE i.serial = $1 ORDER BY " + std::string(kOldestFirst), key,
           [&](const Row &r) { images.push_back(read_image(r)); });
    return images;
}

std::vector<SerialRepeat> serial_repeats(Database &db, const std::string &since) {
    // Only the images of serials repeated in the whole history are read;
    // since a date, a serial may be carried by one image only, and is
    // then no repeat. CROSS JOIN keeps SQLite from walking every image
    // and looking each up among the repeated serials.
    std::string sql = image_columns() +
                      " FROM repeated_serials r CROSS JOIN images i JOIN lots l ON l.id = i.lot_id"
                      " WHERE i.serial = r.serial AND i.plugin = r.plugin";
    if (!since.empty()) sql += " AND l.imported_at >= $1";
    sql += " ORDER BY i.plugin, i.serial, " + std::string(kOldestFirst);
    std::vector<SerialRepeat> repeats;
    std::set<std::string> contents;
    const auto close = [&] {
        if (repeats.empty()) return;
        if (repeats.back().images.size() < 2) {
            repeats.pop_back();
        } else {
            repeats.back().distinctContents = contents.size();
        }
        contents.clear();
    };
    std::vector<SqlValue> params;
    if (!since.empty()) params.emplace_back(since);
    db.run(sql, params, [&](const Row &r) {
        StoredImage image = read_image(r);
        if (repeats.empty() || repeats.back().plugin != image.plugin ||
            repeats.back().serial != image.serial) {
            close();
            repeats.push_back({image.plugin, image.serial, {}, 0});
        }
        contents.insert(image.sha256);
        repeats.back().images.push_back(std::move(image));
    });
    close();
    return repeats;
}

std::vector<std::vector<TrendPoint>> trend_points(Database &db, ValueSource values) {
    // One pass over the images, oldest lot first: every parameter's value,
    // its block's status and its window.
    std::string sql = "SELECT l.id, " + std::string(kLotColumns) + ", i.plugin";
    for (const LotParameterInfo &p : kLotParameters) {
        sql += ", i." + status_column(p.block) + ", i." + value_column(p.name);
        if (p.limit == LotLimit::Window) {
            sql += ", i." + low_column(p.name) + ", i." + high_column(p.name);
        }
    }
    sql += " FROM images i JOIN lots l ON l.id = i.lot_id ORDER BY l.imported_at, l.id";

    struct LotPlugin {
        LotRecord lot;
        std::string plugin;
        std::array<LotFigures, kLotParameterCount> figures;
    };
    std::vector<LotPlugin> groups;  // in lot order, a lot's by plug-in
    size_t lotFirst = 0;            // where the current lot's groups begin
    int64_t lotId = -1;
    const auto closeLot = [&] {
        std::sort(groups.begin() + static_cast<std::ptrdiff_t>(lotFirst), groups.end(),
                  [](const LotPlugin &a, const LotPlugin &b) { return a.plugin < b.plugin; });
    };
    db.run(sql, {}, [&](const Row &r) {
        if (r.integer(0) != lotId) {
            closeLot();
            lotId = r.integer(0);
            lotFirst = groups.size();
        }
        const std::string plugin = r.text(kLotColumnCount + 1);
        size_t g = lotFirst;
        while (g < groups.size() && groups[g].plugin != plugin) ++g;
        if (g == groups.size()) {
            groups.push_back({read_lot(r, 1), plugin, {}});
        }
        int c = kLotColumnCount + 2;
        for (size_t p = 0; p < kLotParameterCount; ++p) {
            const bool window = kLotParameters[p].limit == LotLimit::Window;
            const bool accepted = !r.null(c) && r.text(c) == "OK";
            const int value = c + 1;
            c += window ? 4 : 2;
            if (r.null(value) || (values == ValueSource::accepted && !accepted)) continue;
            std::optional<LotWindow> limits;
            if (window && !r.null(value + 1) && !r.null(value + 2)) {
                limits = LotWindow{r.real(value + 1), r.real(value + 2)};
            }
            groups[g].figures[p].add(r.real(value), limits);
        }
    });
    closeLot();

    std::vector<std::vector<TrendPoint>> points(kLotParameterCount);
    for (const LotPlugin &group : groups) {
        for (size_t p = 0; p < kLotParameterCount; ++p) {
            const LotFigures &f = group.figures[p];
            if (f.n == 0) continue;
            TrendPoint point{group.lot, group.plugin, f.n, f.x.mean, f.x.sd(), f.min, f.max, {}};
            point.cpk = f.cpk(kLotParameters[p].limit);
            points[p].push_back(std::move(point));
        }
    }
    return points;
}

std::vector<TrendPoint> trend_points(Database &db, LotParameter parameter, ValueSource values) {
    return std::move(trend_points(db, values).at(parameter));
}

}  // namespace zubcal::history
