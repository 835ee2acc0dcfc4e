// The schema's versions as code: each migration takes a database from the
// version before it to its own. The version is a table, not SQLite's
// user_version, so both engines keep it alike.
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/lot/lot_parameters.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <vector>

#include "lot_figures.h"

namespace zubcal::history {

// The images' columns as the schema's versions made them, frozen: a lot
// parameter added to the table of lot parameters gets its columns from a
// new migration (and a row here with that migration's version), never by
// changing what an earlier version made. The status words are the plug-in
// contract's eight.
struct SchemaParameter {
    std::string_view name;
    int64_t since;  // the version whose migration made its columns
    bool window;    // low_ and high_ columns too
};
inline constexpr std::array<SchemaParameter, 19> kSchemaParameters{{
    {"wbUnitRG", 1, true},         {"wbUnitBG", 1, true},         {"wbUnitGrGb", 1, false},
    {"rOverG", 1, false},          {"bOverG", 1, false},          {"infPos", 1, false},
    {"macroPos", 1, false},        {"afStroke", 1, false},        {"lscCentre0", 1, false},
    {"lscCentre1", 1, false},      {"lscCentre2", 1, false},      {"lscCentre3", 1, false},
    {"lscCornerRatio0", 1, false}, {"lscCornerRatio1", 1, false}, {"lscCornerRatio2", 1, false},
    {"lscCornerRatio3", 1, false}, {"pdafLeftMean", 1, false},    {"pdafRightMean", 1, false},
    {"dccMean", 1, false},
}};
// The status words with a column, and from version 6 on only those a
// decoder writes: the three no decoder reports were always empty.
struct SchemaStatusWord {
    std::string_view name;
    int64_t until;  // the last version with its column; 0: still there
};
inline constexpr std::array<SchemaStatusWord, 8> kSchemaStatusWords{{
    {"mnfStatus", 0},
    {"wbStatus", 0},
    {"afStatus", 0},
    {"lsStatus", 0},
    {"pdafStatus", 0},
    {"dualStatus", 5},
    {"oisStatus", 5},
    {"stereoCalStatus", 5},
}};

namespace schema_checked {
consteval bool every_parameter_has_columns() {
    for (const LotParameterInfo &p : kLotParameters) {
        bool found = false;
        for (const SchemaParameter &c : kSchemaParameters) {
            found = found || (c.name == p.name && c.since <= kSchemaVersion &&
                              c.window == (p.limit == LotLimit::Window));
        }
        if (!found) return false;
    }
    for (const StatusWord &w : kStatusWords) {
        bool found = false;
        for (const SchemaStatusWord &c : kSchemaStatusWords) found = found || c.name == w.name;
        if (!found) return false;
    }
    return true;
}
static_assert(every_parameter_has_columns(),
              "a lot parameter without its columns in the history: add a migration that adds "
              "them, and its row in kSchemaParameters");
}  // namespace schema_checked

bool has_status_column(std::string_view word, int64_t version) {
    return std::ranges::any_of(kSchemaStatusWords, [&](const SchemaStatusWord &w) {
        return w.name == word && (w.until == 0 || version <= w.until);
    });
}

bool has_columns(std::string_view parameter, int64_t version) {
    return std::ranges::any_of(kSchemaParameters, [&](const SchemaParameter &c) {
        return c.name == parameter && c.since <= version;
    });
}

namespace {

// A version's statements on each engine, as that version wrote them:
// frozen, whatever the tables of the code of today say. A history made
// then and migrated since holds exactly these.
struct EngineStatements {
    std::span<const std::string_view> sqlite, postgres;
};
void execute_all(Database &db, const EngineStatements &statements) {
    for (std::string_view sql :
         db.engine() == Engine::Sqlite ? statements.sqlite : statements.postgres) {
        db.execute(std::string(sql));
    }
}

// Version 1: the lots, each image of them, and each lot's figures per
// plug-in and parameter as its statistics gave them (a trend reads one row
// per lot, never the images). Every status word of the plug-in contract
// had a column; the parameters of kSchemaParameters of version 1 theirs.
constexpr std::string_view kVersion1Sqlite[] = {
    "CREATE TABLE lots (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
    "station TEXT NOT NULL, imported_at TEXT NOT NULL, images BIGINT NOT NULL, "
    "passed BIGINT NOT NULL, contents TEXT NOT NULL)",
    "CREATE INDEX lots_by_name ON lots (name)",
    "CREATE INDEX lots_by_time ON lots (imported_at)",
    "CREATE TABLE images (id INTEGER PRIMARY KEY, "
    "lot_id BIGINT NOT NULL REFERENCES lots(id) ON DELETE CASCADE, seq BIGINT NOT NULL, "
    "file BLOB NOT NULL, file_size BIGINT, sha256 TEXT, plugin TEXT NOT NULL, "
    "serial TEXT, ok INTEGER NOT NULL, error TEXT, status_mnfStatus TEXT, "
    "status_wbStatus TEXT, status_afStatus TEXT, status_lsStatus TEXT, "
    "status_pdafStatus TEXT, status_dualStatus TEXT, status_oisStatus TEXT, "
    "status_stereoCalStatus TEXT, value_wbUnitRG REAL, low_wbUnitRG REAL, "
    "high_wbUnitRG REAL, value_wbUnitBG REAL, low_wbUnitBG REAL, high_wbUnitBG REAL, "
    "value_wbUnitGrGb REAL, value_rOverG REAL, value_bOverG REAL, value_infPos REAL, "
    "value_macroPos REAL, value_afStroke REAL, value_lscCentre0 REAL, "
    "value_lscCentre1 REAL, value_lscCentre2 REAL, value_lscCentre3 REAL, "
    "value_lscCornerRatio0 REAL, value_lscCornerRatio1 REAL, value_lscCornerRatio2 REAL, "
    "value_lscCornerRatio3 REAL, value_pdafLeftMean REAL, value_pdafRightMean REAL, "
    "value_dccMean REAL)",
    "CREATE INDEX images_by_lot ON images (lot_id, seq)",
    "CREATE INDEX images_by_serial ON images (serial, plugin)",
    "CREATE TABLE lot_figures (lot_id BIGINT NOT NULL REFERENCES lots(id) ON DELETE CASCADE, "
    "plugin TEXT NOT NULL, parameter TEXT NOT NULL, n BIGINT NOT NULL, mean REAL, "
    "sd REAL, min REAL, max REAL, cpk REAL, PRIMARY KEY (lot_id, plugin, parameter))",
    "CREATE INDEX lot_figures_by_parameter ON lot_figures (parameter, lot_id)"};
constexpr std::string_view kVersion1Postgres[] = {
    "CREATE TABLE lots (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
    "name TEXT NOT NULL, station TEXT NOT NULL, imported_at TEXT NOT NULL, "
    "images BIGINT NOT NULL, passed BIGINT NOT NULL, contents TEXT NOT NULL)",
    "CREATE INDEX lots_by_name ON lots (name)",
    "CREATE INDEX lots_by_time ON lots (imported_at)",
    "CREATE TABLE images (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
    "lot_id BIGINT NOT NULL REFERENCES lots(id) ON DELETE CASCADE, seq BIGINT NOT NULL, "
    "file BYTEA NOT NULL, file_size BIGINT, sha256 TEXT, plugin TEXT NOT NULL, "
    "serial TEXT, ok INTEGER NOT NULL, error TEXT, status_mnfStatus TEXT, "
    "status_wbStatus TEXT, status_afStatus TEXT, status_lsStatus TEXT, "
    "status_pdafStatus TEXT, status_dualStatus TEXT, status_oisStatus TEXT, "
    "status_stereoCalStatus TEXT, value_wbUnitRG DOUBLE PRECISION, "
    "low_wbUnitRG DOUBLE PRECISION, high_wbUnitRG DOUBLE PRECISION, "
    "value_wbUnitBG DOUBLE PRECISION, low_wbUnitBG DOUBLE PRECISION, "
    "high_wbUnitBG DOUBLE PRECISION, value_wbUnitGrGb DOUBLE PRECISION, "
    "value_rOverG DOUBLE PRECISION, value_bOverG DOUBLE PRECISION, "
    "value_infPos DOUBLE PRECISION, value_macroPos DOUBLE PRECISION, "
    "value_afStroke DOUBLE PRECISION, value_lscCentre0 DOUBLE PRECISION, "
    "value_lscCentre1 DOUBLE PRECISION, value_lscCentre2 DOUBLE PRECISION, "
    "value_lscCentre3 DOUBLE PRECISION, value_lscCornerRatio0 DOUBLE PRECISION, "
    "value_lscCornerRatio1 DOUBLE PRECISION, value_lscCornerRatio2 DOUBLE PRECISION, "
    "value_lscCornerRatio3 DOUBLE PRECISION, value_pdafLeftMean DOUBLE PRECISION, "
    "value_pdafRightMean DOUBLE PRECISION, value_dccMean DOUBLE PRECISION)",
    "CREATE INDEX images_by_lot ON images (lot_id, seq)",
    "CREATE INDEX images_by_serial ON images (serial, plugin)",
    "CREATE TABLE lot_figures (lot_id BIGINT NOT NULL REFERENCES lots(id) ON DELETE CASCADE, "
    "plugin TEXT NOT NULL, parameter TEXT NOT NULL, n BIGINT NOT NULL, "
    "mean DOUBLE PRECISION, sd DOUBLE PRECISION, min DOUBLE PRECISION, "
    "max DOUBLE PRECISION, cpk DOUBLE PRECISION, PRIMARY KEY (lot_id, plugin, parameter))",
    "CREATE INDEX lot_figures_by_parameter ON lot_figures (parameter, lot_id)"};
void create_version_1(Database &db) { execute_all(db, {kVersion1Sqlite, kVersion1Postgres}); }

// Version 2: the (plug-in, serial) pairs carried by more than one image,
// kept up by each import, so that the repeats read only the images of
// repeated serials rather than grouping every image of the history.
void add_repeated_serials(Database &db) {
    db.execute(
        "CREATE TABLE repeated_serials ("
        "serial TEXT NOT NULL, plugin TEXT NOT NULL, PRIMARY KEY (serial, plugin))");
    db.execute(
        "INSERT INTO repeated_serials (serial, plugin) "
        "SELECT serial, plugin FROM images WHERE serial IS NOT NULL "
        "GROUP BY serial, plugin HAVING COUNT(*) > 1");
}

// Version 3: a lot's figures of the values whose block the plug-in
// accepted, beside the lot statistics' own (which take blocks that failed
// only their limits too): a row per lot, plug-in, parameter and source,
// those of a history from before worked out from its images.
constexpr std::string_view kVersion3FiguresSqlite =
    "CREATE TABLE lot_figures_3 (lot_id BIGINT NOT NULL REFERENCES lots(id) ON DELETE CASCADE, "
    "plugin TEXT NOT NULL, parameter TEXT NOT NULL, source TEXT NOT NULL, n BIGINT NOT NULL, "
    "mean REAL, sd REAL, min REAL, max REAL, cpk REAL, "
    "PRIMARY KEY (lot_id, plugin, parameter, source))";
constexpr std::string_view kVersion3FiguresPostgres =
    "CREATE TABLE lot_figures_3 (lot_id BIGINT NOT NULL REFERENCES lots(id) ON DELETE CASCADE, "
    "plugin TEXT NOT NULL, parameter TEXT NOT NULL, source TEXT NOT NULL, n BIGINT NOT NULL, "
    "mean DOUBLE PRECISION, sd DOUBLE PRECISION, min DOUBLE PRECISION, max DOUBLE PRECISION, "
    "cpk DOUBLE PRECISION, PRIMARY KEY (lot_id, plugin, parameter, source))";
void add_accepted_figures(Database &db) {
    execute_all(db,
                {std::span(&kVersion3FiguresSqlite, 1), std::span(&kVersion3FiguresPostgres, 1)});
    const SqlValue source[] = {std::string(figures_source(ValueSource::acceptedOrLimitFailure))};
    db.run(
        "INSERT INTO lot_figures_3 (lot_id, plugin, parameter, source, n, mean, sd, min, max, cpk) "
        "SELECT lot_id, plugin, parameter, $1, n, mean, sd, min, max, cpk FROM lot_figures",
        source);
    db.execute("DROP TABLE lot_figures");
    db.execute("ALTER TABLE lot_figures_3 RENAME TO lot_figures");
    db.execute("CREATE INDEX lot_figures_by_parameter ON lot_figures (parameter, source, lot_id)");
    insert_accepted_figures_from_images(db, 2);
}

// Version 4: a serial looked up as a person types it, upper or lower case,
// with a space before or after, finds its images through an index.
void add_serial_key_index(Database &db) {
    db.execute("CREATE INDEX images_by_serial_key ON images ((" + std::string(kSerialKey) + "))");
}

// Version 5: a lot's date, which orders the history (a lot imported again
// keeps its place, and a backfill takes its own); a lot of before is dated
// by its import.
void add_lot_date(Database &db) {
    db.execute("ALTER TABLE lots ADD COLUMN lot_date TEXT");
    db.execute("UPDATE lots SET lot_date = imported_at");
    db.execute("CREATE INDEX lots_by_date ON lots (lot_date, name)");
}

// The views a dashboard reads: the yield per lot, a serial's history.
constexpr std::string_view kViewsSqlite[] = {
    "CREATE VIEW lot_yield AS SELECT name AS lot, station, lot_date, imported_at, images, "
    "passed, CASE WHEN images > 0 THEN CAST(passed AS REAL) / images END AS yield FROM lots",
    "CREATE VIEW serial_history AS SELECT i.serial, i.plugin, l.name AS lot, l.station, "
    "l.lot_date, i.file_text, i.sha256, i.ok FROM images i JOIN lots l ON l.id = i.lot_id"};
constexpr std::string_view kViewsPostgres[] = {
    "CREATE VIEW lot_yield AS SELECT name AS lot, station, lot_date, imported_at, images, "
    "passed, CASE WHEN images > 0 THEN CAST(passed AS DOUBLE PRECISION) / images END AS yield "
    "FROM lots",
    "CREATE VIEW serial_history AS SELECT i.serial, i.plugin, l.name AS lot, l.station, "
    "l.lot_date, i.file_text, i.sha256, i.ok FROM images i JOIN lots l ON l.id = i.lot_id"};
void create_views(Database &db) { execute_all(db, {kViewsSqlite, kViewsPostgres}); }

// Version 6's image table, its columns as the loop of take_lasting_names
// copies them.
constexpr std::string_view kVersion6ImagesSqlite =
    "CREATE TABLE images_6 (id INTEGER PRIMARY KEY, "
    "lot_id BIGINT NOT NULL REFERENCES lots(id) ON DELETE CASCADE, seq BIGINT NOT NULL, "
    "file BLOB NOT NULL, file_text TEXT NOT NULL, file_size BIGINT, sha256 TEXT, "
    "plugin TEXT NOT NULL, serial TEXT, ok INTEGER NOT NULL, error TEXT, "
    "mnf_status TEXT, wb_status TEXT, af_status TEXT, ls_status TEXT, pdaf_status TEXT, "
    "value_wb_unit_rg REAL, low_wb_unit_rg REAL, high_wb_unit_rg REAL, "
    "value_wb_unit_bg REAL, low_wb_unit_bg REAL, high_wb_unit_bg REAL, "
    "value_wb_unit_gr_gb REAL, value_r_over_g REAL, value_b_over_g REAL, "
    "value_inf_pos REAL, value_macro_pos REAL, value_af_stroke REAL, "
    "value_lsc_centre0 REAL, value_lsc_centre1 REAL, value_lsc_centre2 REAL, "
    "value_lsc_centre3 REAL, value_lsc_corner_ratio0 REAL, value_lsc_corner_ratio1 REAL, "
    "value_lsc_corner_ratio2 REAL, value_lsc_corner_ratio3 REAL, "
    "value_pdaf_left_mean REAL, value_pdaf_right_mean REAL, value_dcc_mean REAL)";
constexpr std::string_view kVersion6ImagesPostgres =
    "CREATE TABLE images_6 (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
    "lot_id BIGINT NOT NULL REFERENCES lots(id) ON DELETE CASCADE, seq BIGINT NOT NULL, "
    "file BYTEA NOT NULL, file_text TEXT NOT NULL, file_size BIGINT, sha256 TEXT, "
    "plugin TEXT NOT NULL, serial TEXT, ok INTEGER NOT NULL, error TEXT, "
    "mnf_status TEXT, wb_status TEXT, af_status TEXT, ls_status TEXT, pdaf_status TEXT, "
    "value_wb_unit_rg DOUBLE PRECISION, low_wb_unit_rg DOUBLE PRECISION, "
    "high_wb_unit_rg DOUBLE PRECISION, value_wb_unit_bg DOUBLE PRECISION, "
    "low_wb_unit_bg DOUBLE PRECISION, high_wb_unit_bg DOUBLE PRECISION, "
    "value_wb_unit_gr_gb DOUBLE PRECISION, value_r_over_g DOUBLE PRECISION, "
    "value_b_over_g DOUBLE PRECISION, value_inf_pos DOUBLE PRECISION, "
    "value_macro_pos DOUBLE PRECISION, value_af_stroke DOUBLE PRECISION, "
    "value_lsc_centre0 DOUBLE PRECISION, value_lsc_centre1 DOUBLE PRECISION, "
    "value_lsc_centre2 DOUBLE PRECISION, value_lsc_centre3 DOUBLE PRECISION, "
    "value_lsc_corner_ratio0 DOUBLE PRECISION, value_lsc_corner_ratio1 DOUBLE PRECISION, "
    "value_lsc_corner_ratio2 DOUBLE PRECISION, value_lsc_corner_ratio3 DOUBLE PRECISION, "
    "value_pdaf_left_mean DOUBLE PRECISION, value_pdaf_right_mean DOUBLE PRECISION, "
    "value_dcc_mean DOUBLE PRECISION)";

// Version 6: names that last, alike on both engines: the images' columns
// in lower-case snake_case ("value_wb_unit_rg", "wb_status"), the file's
// name as display text beside its bytes, no columns for the status words no
// decoder writes, an index on the SHA-256 (one file's every import), and
// views for a dashboard: the yield per lot and a serial's history.
void take_lasting_names(Database &db) {
    const std::string_view create =
        db.engine() == Engine::Sqlite ? kVersion6ImagesSqlite : kVersion6ImagesPostgres;
    std::string to =
        "id, lot_id, seq, file, file_text, file_size, sha256, plugin, serial, ok, error";
    std::string from = "id, lot_id, seq, file, '', file_size, sha256, plugin, serial, ok, error";
    for (const SchemaStatusWord &w : kSchemaStatusWords) {
        if (!has_status_column(w.name, 6)) continue;
        to += ", " + status_column(w.name, 6);
        from += ", " + status_column(w.name, 5);
    }
    using Name = std::string (*)(std::string_view, int64_t);
    for (const SchemaParameter &p : kSchemaParameters) {
        if (p.since > 5) continue;
        for (const Name name : {Name(&value_column), Name(&low_column), Name(&high_column)}) {
            if (name != Name(&value_column) && !p.window) continue;
            to += ", " + name(p.name, 6);
            from += ", " + name(p.name, 5);
        }
    }
    db.execute(std::string(create));
    db.execute("INSERT INTO images_6 (" + to + ") SELECT " + from + " FROM images");
    {
        std::vector<std::pair<int64_t, std::string>> names;
        db.run("SELECT id, file FROM images_6", {},
               [&](const Row &r) { names.emplace_back(r.integer(0), r.bytes(1)); });
        const auto update = db.prepare("UPDATE images_6 SET file_text = $1 WHERE id = $2");
        for (const auto &[id, bytes] : names) {
            const SqlValue row[] = {file_name_text(bytes), id};
            update->run(row);
        }
    }
    db.execute("DROP TABLE images");
    db.execute("ALTER TABLE images_6 RENAME TO images");
    if (db.engine() == Engine::Postgres) {
        // Rows copied with their ids: the next one given follows them.
        db.execute(
            "SELECT setval(pg_get_serial_sequence('images', 'id'), "
            "COALESCE((SELECT MAX(id) FROM images), 0) + 1, false)");
    }
    db.execute("CREATE INDEX images_by_lot ON images (lot_id, seq)");
    db.execute("CREATE INDEX images_by_serial ON images (serial, plugin)");
    db.execute("CREATE INDEX images_by_serial_key ON images ((" + std::string(kSerialKey) + "))");
    db.execute("CREATE INDEX images_by_sha256 ON images (sha256)");
    create_views(db);
}

// Version 7: PostgreSQL keeps a lot's times as timestamps (SQLite has no
// such type: ISO 8601 text in UTC is its own way of keeping them).
void use_timestamps(Database &db) {
    if (db.engine() != Engine::Postgres) return;
    db.execute("DROP VIEW lot_yield");
    db.execute("DROP VIEW serial_history");
    db.execute(
        "ALTER TABLE lots ALTER COLUMN imported_at TYPE TIMESTAMPTZ USING "
        "imported_at::TIMESTAMPTZ, "
        "ALTER COLUMN lot_date TYPE TIMESTAMPTZ USING lot_date::TIMESTAMPTZ");
    create_views(db);
}

// Version 8: the repeats are the serials as `history serial` compares them
// (spaces around them left out, ASCII letters of either case alike), so
// "4b3c " and "4B3C" on two images are one serial repeated. The pairs are
// keyed by kSerialKey, and an image's are found through its index. An image
// whose serial is spaces only carries none.
void key_repeated_serials(Database &db) {
    const std::string key(kSerialKey);
    db.execute("DROP TABLE repeated_serials");
    db.execute(
        "CREATE TABLE repeated_serials ("
        "serial_key TEXT NOT NULL, plugin TEXT NOT NULL, PRIMARY KEY (serial_key, plugin))");
    db.execute("INSERT INTO repeated_serials (serial_key, plugin) SELECT " + key +
               ", plugin FROM images WHERE " + key + " <> '' GROUP BY " + key +
               ", plugin HAVING COUNT(*) > 1");
}

// Version 9: every file of a lot has its row, a file of no image size too
// (with its error; it is no image, so not counted in the yield), and a lot
// says how many such files it had; a lot whose files the history held
// already under another lot's name names that lot. Histories of before
// stored no such files and knew of no copies.
void keep_every_file(Database &db) {
    db.execute("ALTER TABLE images ADD COLUMN no_image_size INTEGER NOT NULL DEFAULT 0");
    db.execute("ALTER TABLE lots ADD COLUMN no_image_size_files BIGINT NOT NULL DEFAULT 0");
    db.execute("ALTER TABLE lots ADD COLUMN copy_of TEXT");
}

// migrations[v] takes a database at version v to v + 1.
const std::vector<std::function<void(Database &)>> &migrations() {
    static const std::vector<std::function<void(Database &)>> steps{
        create_version_1,     add_repeated_serials, add_accepted_figures,
        add_serial_key_index, add_lot_date,         take_lasting_names,
        use_timestamps,       key_repeated_serials, keep_every_file};
    return steps;
}
static_assert(kSchemaVersion == 9, "one migration per version");

bool has_version_table(Database &db) {
    bool found = false;
    const std::string sql =
        db.engine() == Engine::Sqlite
            ? "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'"
            : "SELECT 1 FROM information_schema.tables WHERE table_name = 'schema_version' "
              "AND table_schema = current_schema()";
    db.run(sql, {}, [&](const Row &) { found = true; });
    return found;
}

}  // namespace

std::string snake_case(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool upper = c >= 'A' && c <= 'Z';
        // A word begins at a capital after a small letter or digit, or at
        // the last capital of a run that a small letter follows.
        if (upper && i > 0) {
            const char before = name[i - 1];
            const bool beforeUpper = before >= 'A' && before <= 'Z';
            const bool nextLower = i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z';
            if (!beforeUpper || nextLower) out += '_';
        }
        out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

namespace {

// Up to version 5 the columns took the names as they are; PostgreSQL then
// folded them to lower case, SQLite kept them. From version 6 on they are
// snake_case on both.
std::string column(std::string_view prefix, std::string_view name, int64_t version) {
    return std::string(prefix) + (version < 6 ? std::string(name) : snake_case(name));
}

}  // namespace

std::string serial_key_matches(Engine engine, std::string_view column, std::string_view key) {
    return serial_key_of(column) + " = " + (engine == Engine::Sqlite ? "+" : "") + std::string(key);
}

std::string status_column(std::string_view word, int64_t version) {
    return version < 6 ? "status_" + std::string(word) : snake_case(word);
}
std::string value_column(std::string_view parameter, int64_t version) {
    return column("value_", parameter, version);
}
std::string low_column(std::string_view parameter, int64_t version) {
    return column("low_", parameter, version);
}
std::string high_column(std::string_view parameter, int64_t version) {
    return column("high_", parameter, version);
}

int64_t schema_version(Database &db) {
    if (!has_version_table(db)) return 0;
    int64_t version = 0;
    db.run("SELECT version FROM schema_version", {}, [&](const Row &r) { version = r.integer(0); });
    return version;
}

namespace {

void refuse_newer(Database &db, int64_t version) {
    if (version > kSchemaVersion) {
        throw Error(db.name(), "the history was written by a newer zubcal (schema version " +
                                   std::to_string(version) + ", this one knows up to " +
                                   std::to_string(kSchemaVersion) + ")");
    }
}

// Tables without the history's version: another program's database, left
// as it is.
[[noreturn]] void refuse_foreign(Database &db) {
    throw Error(
        db.name(),
        std::string("not a lot history: it holds other tables and none of "
                    "zubcal's") +
            (db.engine() == Engine::Postgres ? " in its schema (--schema names another)" : ""));
}

}  // namespace

void migrate_schema(Database &db) {
    // A history of this version is only read: opening it neither waits for
    // an import under way nor makes one wait.
    const int64_t found = schema_version(db);
    refuse_newer(db, found);
    if (found == kSchemaVersion) return;
    // Tables without a version are another program's, unless an import
    // making this history committed them (and the version with them)
    // between the two reads: read the version again.
    if (found == 0 && db.holds_tables() && !has_version_table(db)) refuse_foreign(db);
    for (;;) {
        Transaction t(db);
        if (db.engine() == Engine::Postgres) {
            // PostgreSQL lets two sessions both see no table and both make
            // it: the first to come holds the others off until it is done.
            db.execute("SELECT pg_advisory_xact_lock(7432001)");
        }
        db.create_schema();
        // Read inside the write transaction: two stations opening a new
        // database at once migrate it once.
        if (!has_version_table(db)) {
            if (db.holds_tables()) refuse_foreign(db);
            db.execute("CREATE TABLE schema_version (version BIGINT NOT NULL)");
            db.execute("INSERT INTO schema_version (version) VALUES (0)");
        }
        const int64_t version = schema_version(db);
        refuse_newer(db, version);
        if (version == kSchemaVersion) {
            t.commit();
            return;
        }
        migrations()[size_t(version)](db);
        const SqlValue next[] = {int64_t(version + 1)};
        db.run("UPDATE schema_version SET version = $1", next);
        t.commit();
    }
}

void check_history(Database &db) {
    int64_t version = schema_version(db);
    // A history being made as it is looked at: read its version again.
    if (version == 0 && db.holds_tables()) version = schema_version(db);
    if (version == 0) {
        if (db.holds_tables()) refuse_foreign(db);
        throw Error(
            db.name(),
            std::string("not a lot history: it holds no tables of zubcal's") +
                (db.engine() == Engine::Postgres ? " in its schema (--schema names another)" : ""));
    }
    refuse_newer(db, version);
    if (version < kSchemaVersion) {
        throw Error(db.name(), "the history is at schema version " + std::to_string(version) +
                                   ", older than this zubcal's " + std::to_string(kSchemaVersion) +
                                   ", and is only read here; an import into it (batch --db) "
                                   "brings it up to date");
    }
}

std::unique_ptr<Database> open_history(const std::string &where, const OpenOptions &options) {
    std::unique_ptr<Database> db = open_database(where, options);
    if (options.readOnly) {
        check_history(*db);
    } else {
        migrate_schema(*db);
    }
    return db;
}

}  // namespace zubcal::history
