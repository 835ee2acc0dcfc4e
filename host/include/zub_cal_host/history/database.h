// A small common face over the two database engines the lot history runs
// on: SQLite for one file on one machine, PostgreSQL for a history several
// stations share. Statements are prepared once and run with bound
// parameters only; text never becomes part of a statement.
//
// Parameters are written $1, $2, ... in every statement, for both engines.
// Failures throw Error about the database's name (a PostgreSQL URI without
// its password), with the engine's reason in words.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace zubcal::history {

// Bytes stored as they are (a file name): a BLOB, a bytea. A view: the
// bytes must outlive the run of the statement or the row they are bound to.
struct Bytes {
    std::string_view data;
};

// A text bound without copying it, under the same rule: a lot's rows are
// bound from the images as held, thousands a second.
struct TextView {
    std::string_view text;
};

// One bound parameter.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, TextView, Bytes>;

// One row of a result, by column from 0.
class Row {
  public:
    virtual ~Row() = default;
    virtual bool null(int column) const = 0;
    virtual int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::string bytes(int column) const = 0;
};
using RowVisitor = std::function<void(const Row &)>;

class Statement {
  public:
    virtual ~Statement() = default;
    // Runs the statement with `params` for $1, $2, ... and shows each row
    // of its result to `each`, when given.
    virtual void run(std::span<const SqlValue> params, const RowVisitor &each = {}) = 0;
};

// Rows added to one table in bulk, inside the caller's transaction: each
// engine's quickest way in (a statement reused per row; COPY).
class RowWriter {
  public:
    virtual ~RowWriter() = default;
    // One row: a value per column, in the columns' order.
    virtual void add(std::span<const SqlValue> row) = 0;
    // Every row added is in the table; until then some may not be.
    virtual void finish() = 0;
};

// The words the two engines spell differently in a table's definition.
struct SqlDialect {
    std::string_view rowId;  // an integer key given by the engine
    std::string_view blob;
    std::string_view real;
};

enum class Engine { Sqlite, Postgres };

class Database {
  public:
    virtual ~Database() = default;
    virtual Engine engine() const = 0;
    virtual const SqlDialect &dialect() const = 0;
    // How messages name this database: its path, or its URI without a password.
    virtual const std::string &name() const = 0;
    // Whether the schema the history is in holds any table: a database
    // with tables but no history's is another program's.
    virtual bool holds_tables() = 0;
    // PostgreSQL: makes the history's schema when it is not there.
    virtual void create_schema() {}
    // Statements without parameters, one after another (a schema).
    virtual void execute(const std::string &sql) = 0;
    virtual std::unique_ptr<Statement> prepare(const std::string &sql) = 0;
    // `table` and `columns` are the schema's own names, never input.
    virtual std::unique_ptr<RowWriter> insert_rows(const std::string &table,
                                                   std::span<const std::string> columns) = 0;
    // A transaction that writes: on SQLite it takes the write lock at once,
    // so two writers queue instead of failing half way.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // One statement run once.
    void run(const std::string &sql, std::span<const SqlValue> params = {},
             const RowVisitor &each = {}) {
        prepare(sql)->run(params, each);
    }
};

// A transaction rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(Database &db) : db_(db) { db_.begin(); }
    ~Transaction() {
        if (!done_) db_.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit() {
        db_.commit();
        done_ = true;
    }

  private:
    Database &db_;
    bool done_ = false;
};

// Whether `where` names a PostgreSQL database (a postgresql:// or
// postgres:// URI) rather than a SQLite file.
bool is_postgres_uri(std::string_view where);

// The URI as messages show it: any password left out.
std::string uri_without_password(std::string_view uri);

// Whether this build can reach PostgreSQL.
bool postgres_available();

// The PostgreSQL schema the history's tables are in unless told otherwise:
// a schema of their own, so that a database's other tables (an MES's "lots")
// are neither in their way nor touched.
inline constexpr std::string_view kDefaultSchema = "zubcal";

// How a database is opened.
struct OpenOptions {
    // A viewer's: the database is read, and nothing is created in it or
    // changed; on SQLite a file in a folder the reader cannot write (or on
    // read-only media) is read as it stands.
    bool readOnly = false;
    // PostgreSQL: the schema of the history's tables (lower-case letters,
    // digits and _), made by the first import. SQLite has none.
    std::string schema = std::string(kDefaultSchema);
    // How long a wait may last: for another import's lock, for a statement,
    // for the server to answer. Then the wait is given up, in words.
    std::chrono::seconds timeout{120};
    // Told, in words, when another import holds the history and this one
    // waits for it (SQLite).
    std::function<void(const std::string &)> onWait;
};

// Opens the database at `where`; for writing, a SQLite file is made when
// missing. The schema is not touched: see open_history().
std::unique_ptr<Database> open_database(const std::string &where, const OpenOptions &options = {});

std::unique_ptr<Database> open_sqlite(const std::string &path, const OpenOptions &options);
std::unique_ptr<Database> open_postgres(const std::string &uri, const OpenOptions &options);

}  // namespace zubcal::history
