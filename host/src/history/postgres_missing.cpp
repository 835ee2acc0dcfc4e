// A build without libpq: a PostgreSQL history is refused in words.
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/history/database.h>

namespace zubcal::history {

bool postgres_available() { return false; }

std::unique_ptr<Database> open_postgres(const std::string &uri, const OpenOptions &) {
    throw Error(uri_without_password(uri),
                "this build of zubcal has no PostgreSQL support; use a SQLite file");
}

}  // namespace zubcal::history
