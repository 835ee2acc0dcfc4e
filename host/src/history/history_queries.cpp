#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <optional>
#include <set>

#include "lot_figures.h"

namespace zubcal::history {
namespace {

// The lot's columns as read: its times ISO 8601 in UTC on both engines.
std::string lot_columns(const Database &db) {
    const auto time = [&](std::string_view column) { return time_text(db, column); };
    return "l.name, l.station, " + time("l.imported_at") + ", l.images, l.passed, " +
           time("l.lot_date") + ", l.no_image_size_files, l.copy_of";
}
constexpr int kLotColumnCount = 8;

// The lot columns from column `at` on.
LotRecord read_lot(const Row &r, int at = 0) {
    return {r.text(at),
            r.text(at + 1),
            r.text(at + 2),
            uint64_t(r.integer(at + 3)),
            uint64_t(r.integer(at + 4)),
            r.text(at + 5),
            uint64_t(r.integer(at + 6)),
            r.text(at + 7)};
}

// What read_image() reads, of images i and lots l.
std::string image_columns(const Database &db) {
    std::string sql = lot_columns(db) + ", i.file, i.file_size, i.sha256, i.plugin, i.serial, i.ok";
    for (const StatusWord &w : kStatusWords) {
        if (has_status_column(w.name)) sql += ", i." + status_column(w.name);
    }
    for (const LotParameterInfo &p : kLotParameters) sql += ", i." + value_column(p.name);
    return sql;
}

std::string image_select(const Database &db) {
    return "SELECT " + image_columns(db) + " FROM images i JOIN lots l ON l.id = i.lot_id";
}

// Lots by their date; lots of one date by name, so that every engine gives
// them in one order whoever imported first.
constexpr std::string_view kLotOrder = "l.lot_date, l.name, l.id";
constexpr std::string_view kOldestFirst = "l.lot_date, l.name, l.id, i.seq";

// The image columns from column `at` on.
StoredImage read_image(const Row &r, int at = 0) {
    StoredImage m;
    m.lot = read_lot(r, at);
    int c = at + kLotColumnCount;
    m.fileBytes = r.bytes(c++);
    m.file = file_name_text(m.fileBytes);
    m.fileSize = r.null(c) ? 0 : uint64_t(r.integer(c));
    ++c;
    m.sha256 = r.text(c++);
    m.plugin = r.text(c++);
    m.serial = r.text(c++);
    m.ok = r.integer(c++) != 0;
    for (const StatusWord &w : kStatusWords) {
        m.status.push_back(has_status_column(w.name) ? r.text(c++) : std::string());
    }
    for (size_t p = 0; p < kLotParameterCount; ++p, ++c) {
        if (!r.null(c)) m.values[p] = r.real(c);
    }
    return m;
}

}  // namespace

std::string time_text(const Database &db, std::string_view column) {
    // PostgreSQL keeps the times as timestamps, read in the session's UTC;
    // SQLite as that text.
    return db.engine() == Engine::Postgres
               ? "to_char(" + std::string(column) + ", 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
               : std::string(column);
}

std::vector<LotRecord> history_lots(Database &db) {
    std::vector<LotRecord> lots;
    db.run("SELECT " + lot_columns(db) + " FROM lots l ORDER BY " + std::string(kLotOrder), {},
           [&](const Row &r) { lots.push_back(read_lot(r)); });
    return lots;
}

std::string serial_key(std::string_view serial) {
    const size_t first = serial.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::string key(serial.substr(first, serial.find_last_not_of(' ') - first + 1));
    for (char &c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

std::optional<std::string> iso_time(std::string_view text) {
    const std::string given(text);
    for (const char *format : {"%Y-%m-%d", "%Y-%m-%dT%H:%M:%SZ"}) {
        std::tm time{};
        const char *end = ::strptime(given.c_str(), format, &time);
        if (end == nullptr || *end != '\0') continue;
        // Strict: only the one way of writing a day or time that exists
        // reads back as itself (not 2026-2-3, not 2026-02-30).
        std::tm normal = time;
        const std::time_t seconds = ::timegm(&normal);
        std::tm back{};
        ::gmtime_r(&seconds, &back);
        char written[32];
        if (std::strftime(written, sizeof written, format, &back) == 0) return std::nullopt;
        return given == written ? std::optional<std::string>(given) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<StoredImage> serial_images(Database &db, const std::string &serial) {
    std::vector<StoredImage> images;
    const SqlValue key[] = {serial_key(serial)};
    db.run(image_select(db) + " WHERE " + serial_key_of("i.serial") + " = $1 ORDER BY " +
               std::string(kOldestFirst),
           key, [&](const Row &r) { images.push_back(read_image(r)); });
    return images;
}

std::vector<SerialRepeat> serial_repeats(Database &db, const std::string &since) {
    // Only the images of serials repeated in the whole history are read,
    // through the serial key's index; since a date, a serial may be carried
    // by one image only, and is then no repeat. CROSS JOIN keeps SQLite
    // from walking every image and looking each up among the repeated
    // serials. The key comes first, then the image's columns.
    std::string sql = "SELECT r.serial_key, " + image_columns(db) +
                      " FROM repeated_serials r CROSS JOIN images i JOIN lots l ON l.id = i.lot_id"
                      " WHERE " +
                      serial_key_matches(db.engine(), "i.serial", "r.serial_key") +
                      " AND i.plugin = r.plugin";
    // Since a date is of the lots' dates, as every command orders and
    // picks lots by them.
    if (!since.empty()) sql += " AND l.lot_date >= $1";
    sql += " ORDER BY i.plugin, r.serial_key, " + std::string(kOldestFirst);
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
        std::string key = r.text(0);
        StoredImage image = read_image(r, 1);
        if (repeats.empty() || repeats.back().plugin != image.plugin ||
            repeats.back().serial != key) {
            close();
            repeats.push_back({image.plugin, std::move(key), {}, 0});
        }
        contents.insert(image.sha256);
        repeats.back().images.push_back(std::move(image));
    });
    close();
    return repeats;
}

std::vector<TrendPoint> trend_points(Database &db, LotParameter parameter, ValueSource values) {
    // Every reading's figures (a), and beside them those of the accepted
    // blocks only (c); trend_point() takes the ones the values and the
    // block's limit test call for. A lot whose every value failed its
    // limits has no accepted figures.
    std::vector<TrendPoint> points;
    const SqlValue key[] = {std::string(kLotParameters.at(parameter).name),
                            std::string(figures_source(ValueSource::acceptedOrLimitFailure)),
                            std::string(figures_source(ValueSource::accepted))};
    db.run("SELECT " + lot_columns(db) +
               ", a.plugin, a.n, a.mean, a.sd, a.min, a.max, a.cpk, c.n, c.mean, c.sd, c.min, "
               "c.max, c.cpk FROM lot_figures a JOIN lots l ON l.id = a.lot_id "
               "LEFT JOIN lot_figures c ON c.lot_id = a.lot_id AND c.plugin = a.plugin AND "
               "c.parameter = a.parameter AND c.source = $3 "
               "WHERE a.parameter = $1 AND a.source = $2 ORDER BY " +
               std::string(kLotOrder) + ", a.plugin",
           key, [&](const Row &r) {
               const auto figures = [&](int c) {
                   StoredFigures f;
                   if (r.null(c)) return f;
                   f.n = uint64_t(r.integer(c));
                   f.mean = r.real(c + 1);
                   f.sd = r.null(c + 2) ? 0 : r.real(c + 2);
                   f.min = r.real(c + 3);
                   f.max = r.real(c + 4);
                   if (!r.null(c + 5)) f.cpk = r.real(c + 5);
                   return f;
               };
               points.push_back(trend_point(read_lot(r), r.text(kLotColumnCount), parameter,
                                            figures(kLotColumnCount + 1),
                                            figures(kLotColumnCount + 7), values));
           });
    return points;
}

}  // namespace zubcal::history
