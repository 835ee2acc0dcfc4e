// The lot history on SQLite: one file, written ahead (WAL) so that readers
// never wait for a writer, and writers wait their turn for a while instead
// of failing at once.
#include <sqlite3.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/history/database.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace zubcal::history {
namespace {

// How often a writer waiting for another looks again.
constexpr auto kRetryPause = std::chrono::milliseconds(10);

// What a connection waits for, and how long, and whom it tells: another
// import holding the history's lock is waited for (a whole lot's import)
// and said so once per wait, not silently.
struct Waiting {
    std::string name;
    std::chrono::seconds timeout{120};
    std::function<void(const std::string &)> onWait;
    std::chrono::steady_clock::time_point began;

    std::string busy_reason() const {
        return "another connection held the history's lock for " + std::to_string(timeout.count()) +
               " s (an import into it?); gave up";
    }
    // SQLite's busy handler: 0 gives up.
    static int busy(void *self, int count) {
        auto &w = *static_cast<Waiting *>(self);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0) {
            w.began = now;
            if (w.onWait) {
                w.onWait("waiting for another import into " + w.name + " to finish (at most " +
                         std::to_string(w.timeout.count()) + " s)");
            }
        }
        if (now - w.began >= w.timeout) return 0;
        std::this_thread::sleep_for(kRetryPause);
        return 1;
    }
};

const SqlDialect kSqliteDialect{"INTEGER PRIMARY KEY", "BLOB", "REAL"};

class SqliteRow : public Row {
  public:
    explicit SqliteRow(sqlite3_stmt *stmt) : stmt_(stmt) {}
    bool null(int c) const override { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    int64_t integer(int c) const override { return sqlite3_column_int64(stmt_, c); }
    double real(int c) const override { return sqlite3_column_double(stmt_, c); }
    std::string text(int c) const override { return raw(c, sqlite3_column_text(stmt_, c)); }
    std::string bytes(int c) const override { return raw(c, sqlite3_column_blob(stmt_, c)); }

  private:
    std::string raw(int c, const void *data) const {
        const int size = sqlite3_column_bytes(stmt_, c);
        return data ? std::string(static_cast<const char *>(data), size_t(size)) : std::string();
    }
    sqlite3_stmt *stmt_;
};

class SqliteStatement : public Statement {
  public:
    SqliteStatement(sqlite3 *db, const std::string &name, const Waiting &waiting,
                    const std::string &sql)
        : name_(name), waiting_(waiting) {
        if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                               nullptr) != SQLITE_OK) {
            throw Error(name_, sqlite3_errmsg(db));
        }
        // $N is a named parameter to SQLite: its place in the statement
        // need not be N.
        const int count = sqlite3_bind_parameter_count(stmt_);
        for (int i = 1; i <= count; ++i) {
            const char *p = sqlite3_bind_parameter_name(stmt_, i);
            int n = 0;
            if (p == nullptr || p[0] != '$' ||
                std::from_chars(p + 1, p + std::char_traits<char>::length(p), n).ec !=
                    std::errc{}) {
                throw Error(name_, "a statement parameter is not written $N");
            }
            slots_.push_back(n);
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    void run(std::span<const SqlValue> params, const RowVisitor &each) override {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        for (size_t i = 0; i < slots_.size(); ++i) {
            const size_t n = size_t(slots_[i]);
            if (n < 1 || n > params.size())
                throw Error(name_, "a statement parameter has no value");
            // Unbound is NULL already: the bindings were just cleared.
            if (!std::holds_alternative<std::monostate>(params[n - 1]))
                check(bind(int(i + 1), params[n - 1]));
        }
        const SqliteRow row(stmt_);
        for (;;) {
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                sqlite3_reset(stmt_);
                check(rc);
            }
            if (each) each(row);
        }
        sqlite3_reset(stmt_);
    }

  private:
    int bind(int slot, const SqlValue &value) {
        struct Bind {
            sqlite3_stmt *s;
            int i;
            int operator()(std::monostate) const { return sqlite3_bind_null(s, i); }
            int operator()(int64_t v) const { return sqlite3_bind_int64(s, i, v); }
            int operator()(double v) const { return sqlite3_bind_double(s, i, v); }
            int operator()(const std::string &v) const {
                return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
            // A null pointer would bind NULL: an empty view binds "".
            int operator()(const TextView &v) const {
                return sqlite3_bind_text64(s, i, v.text.empty() ? "" : v.text.data(), v.text.size(),
                                           SQLITE_STATIC, SQLITE_UTF8);
            }
            int operator()(const Bytes &v) const {
                return sqlite3_bind_blob64(s, i, v.data.empty() ? "" : v.data.data(), v.data.size(),
                                           SQLITE_STATIC);
            }
        };
        return std::visit(Bind{stmt_, slot}, value);
    }
    void check(int rc) const {
        if (rc == SQLITE_BUSY) throw Error(name_, waiting_.busy_reason());
        if (rc != SQLITE_OK) throw Error(name_, sqlite3_errstr(rc));
    }

    const std::string &name_;
    const Waiting &waiting_;
    sqlite3_stmt *stmt_ = nullptr;
    std::vector<int> slots_;
};

// SQLite is in-process: a row per run of one prepared statement costs
// less than compiling statements of many rows, whose thousands of
// parameters SQLite looks up by name one at a time.
class SqliteRowWriter : public RowWriter {
  public:
    explicit SqliteRowWriter(std::unique_ptr<Statement> insert) : insert_(std::move(insert)) {}
    void add(std::span<const SqlValue> row) override { insert_->run(row); }
    void finish() override {}

  private:
    std::unique_ptr<Statement> insert_;
};

// SQLite's URI form of a path: "file:" and the path with the characters
// that end it or escape in a URI written %XX.
std::string file_uri(const std::string &path, std::string_view query) {
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(path).lexically_normal().string()) {
        switch (c) {
            case '%':
                uri += "%25";
                break;
            case '?':
                uri += "%3f";
                break;
            case '#':
                uri += "%23";
                break;
            default:
                uri += c;
        }
    }
    return uri + "?" + std::string(query);
}

class SqliteDatabase : public Database {
  public:
    SqliteDatabase(const std::string &path, const OpenOptions &options) : name_(path) {
        waiting_.name = path;
        waiting_.timeout = options.timeout;
        waiting_.onWait = options.onWait;
        if (!options.readOnly) {
            open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            check_readable(probe());
            return;
        }
        // Read only, and seeing an import's commits as they come: a history
        // in WAL mode then needs its -shm file, which a reader who may not
        // write the folder (or a read-only mount) cannot make. Such a
        // history is read as it stands, which its write-ahead log can only
        // hold more of when someone who may write is using it.
        open(file_uri(path, "mode=ro"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        const int rc = probe();
        if (rc == SQLITE_CANTOPEN || rc == SQLITE_READONLY) {
            std::error_code ec;
            if (std::filesystem::file_size(path + "-wal", ec) > 0 && !ec) {
                throw Error(name_,
                            "cannot be read: its write-ahead log (" + path +
                                "-wal) holds changes a reader can only see with write access to "
                                "its folder");
            }
            sqlite3_close(db_);
            db_ = nullptr;
            open(file_uri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            check_readable(probe());
        } else {
            check_readable(rc);
        }
    }
    ~SqliteDatabase() override { sqlite3_close(db_); }

    Engine engine() const override { return Engine::Sqlite; }
    const SqlDialect &dialect() const override { return kSqliteDialect; }
    const std::string &name() const override { return name_; }

    void execute(const std::string &sql) override {
        char *message = nullptr;
        if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
            rc != SQLITE_OK) {
            const std::string reason = rc == SQLITE_BUSY ? waiting_.busy_reason()
                                       : message         ? message
                                                         : sqlite3_errmsg(db_);
            sqlite3_free(message);
            throw Error(name_, reason);
        }
    }
    std::unique_ptr<Statement> prepare(const std::string &sql) override {
        return std::make_unique<SqliteStatement>(db_, name_, waiting_, sql);
    }
    std::unique_ptr<RowWriter> insert_rows(const std::string &table,
                                           std::span<const std::string> columns) override {
        std::string sql = "INSERT INTO " + table + " (";
        std::string values;
        for (size_t c = 0; c < columns.size(); ++c) {
            sql += (c ? ", " : "") + columns[c];
            values += (c ? ", $" : "$") + std::to_string(c + 1);
        }
        return std::make_unique<SqliteRowWriter>(prepare(sql + ") VALUES (" + values + ")"));
    }
    void begin() override {
        if (!writing_) set_up_for_writing();
        writing_ = true;
        execute("BEGIN IMMEDIATE");
    }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    bool holds_tables() override {
        bool found = false;
        run("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1", {},
            [&](const Row &) { found = true; });
        return found;
    }

  private:
    void open(const std::string &file, int flags) {
        const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw Error(name_, reason);
        }
        sqlite3_extended_result_codes(db_, 0);
        sqlite3_busy_handler(db_, &Waiting::busy, &waiting_);
    }
    // The first read: whether the file can be read, and is a database.
    int probe() {
        return sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    void check_readable(int rc) {
        if (rc == SQLITE_OK) return;
        const std::string reason = rc == SQLITE_NOTADB ? "not a lot history: not a SQLite database"
                                                       : std::string(sqlite3_errmsg(db_));
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(name_, reason);
    }
    // Before the first write, never for a file only read: a new history's
    // page size, WAL, and the foreign keys that take a replaced lot's rows
    // with it.
    void set_up_for_writing() {
        // A new history's pages hold some forty image rows each, not ten:
        // a lot is written and copied back from the log in a quarter of
        // the writes. (An existing file keeps its own.) NORMAL keeps every
        // commit whole in WAL mode; only the last ones can be lost to a
        // power cut, never half of one.
        constexpr const char *kSetup =
            "PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
            "PRAGMA foreign_keys=ON";
        // Two imports that make one new history at once both turn it to
        // WAL, and SQLite refuses the second at once, not after the busy
        // timeout: the lock it would wait for could deadlock. It tries
        // again for as long as it would wait for a lock.
        const auto giveUp = std::chrono::steady_clock::now() + waiting_.timeout;
        for (;;) {
            char *message = nullptr;
            const int done = sqlite3_exec(db_, kSetup, nullptr, nullptr, &message);
            const std::string reason = done == SQLITE_OK ? ""
                                       : message         ? message
                                                         : sqlite3_errmsg(db_);
            sqlite3_free(message);
            if (done == SQLITE_OK) return;
            if (done != SQLITE_BUSY) throw Error(name_, reason);
            if (std::chrono::steady_clock::now() >= giveUp)
                throw Error(name_, waiting_.busy_reason());
            std::this_thread::sleep_for(kRetryPause);
        }
    }

    std::string name_;
    Waiting waiting_;
    sqlite3 *db_ = nullptr;
    bool writing_ = false;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string &path, const OpenOptions &options) {
    return std::make_unique<SqliteDatabase>(path, options);
}

}  // namespace zubcal::history
