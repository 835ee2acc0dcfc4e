// The lot history's tables, one definition for both engines, and the
// version they are at. A database is brought to the current version when
// it is opened; one written by a newer zubcal is refused rather than
// misread.
#pragma once

#include <zub_cal_host/history/database.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zubcal::history {

inline constexpr int64_t kSchemaVersion = 9;

// A serial as it is looked up: without the spaces around it, ASCII letters
// in upper case (the same on both engines), indexed. The repeats are
// grouped by it too.
inline constexpr std::string_view kSerialKey = "upper(trim(serial))";
// kSerialKey of the serial column `column` ("i.serial"), as a query writes
// it so that the index is used.
inline std::string serial_key_of(std::string_view column) {
    return "upper(trim(" + std::string(column) + "))";
}
// "The serial column `column` has the key held in the text column `key`",
// written so that the index is used: SQLite would give the key column's
// text affinity to the indexed expression, which has none, and then not use
// the index; a unary + takes the affinity away (PostgreSQL has no such
// rule, nor a + for text).
std::string serial_key_matches(Engine engine, std::string_view column, std::string_view key);

// The version the database's tables are at: 0 for a database without them.
int64_t schema_version(Database &db);

// Brings the tables to kSchemaVersion, each step in its own transaction;
// throws Error for a database of a newer version, or one that holds tables
// but none of a history's.
void migrate_schema(Database &db);

// Whether a history of `version` has the image columns of a lot parameter,
// of a status word.
bool has_columns(std::string_view parameter, int64_t version = kSchemaVersion);
bool has_status_column(std::string_view word, int64_t version = kSchemaVersion);

// "wbUnitRG" as "wb_unit_rg".
std::string snake_case(std::string_view name);

// The column of an image row that holds a status word, a parameter value
// or one end of a parameter's window in a history of `version`
// ("wb_status", "value_r_over_g", "low_wb_unit_rg"; before version 6
// "status_wbStatus", "value_rOverG", "low_wbUnitRG").
std::string status_column(std::string_view word, int64_t version = kSchemaVersion);
std::string value_column(std::string_view parameter, int64_t version = kSchemaVersion);
std::string low_column(std::string_view parameter, int64_t version = kSchemaVersion);
std::string high_column(std::string_view parameter, int64_t version = kSchemaVersion);

// Throws Error, in words, unless `db` holds a history of this version: a
// database of no history's tables (another program's), or of an older or
// newer version.
void check_history(Database &db);

// Opens the history at `where`. For writing, its schema is made or brought
// up to date (a database holding other tables is refused and left as it
// is); read-only, it must be a history of this version (check_history).
std::unique_ptr<Database> open_history(const std::string &where, const OpenOptions &options = {});

}  // namespace zubcal::history
