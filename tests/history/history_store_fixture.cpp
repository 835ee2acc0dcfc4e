/*
 * Gives each test a private, empty history and fills it with made-up lots. A ScratchHistory picks
 * a unique place in its constructor, open() connects to it as often as a test likes, and the
 * destructor removes it. Images built by image() go to store_lot(), which works out their
 * statistics and passes both to import_lot() for the actual import.
 */
#include "history_store_fixture.h"

#include <unistd.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <atomic>
#include <random>

namespace zubcal::history::test {
namespace {

#ifdef ZUB_CAL_TEST_POSTGRES_URI
std::string server_uri(const std::string &dbName) {
    return "postgresql:///" + dbName + "?host=" ZUB_CAL_TEST_POSTGRES_SOCKET "&user=postgres";
}
#endif

// The pid separates test processes running at once, the counter calls within one, and the random
// part leftovers of an earlier process with the same pid. Letters, digits and underscores only, so
// the name goes unquoted into CREATE DATABASE.
std::string unique_name() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return "h" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(random() % 100000);
}

}  // namespace

ScratchHistory::ScratchHistory(Engine engine) {
    switch (engine) {
        case Engine::Sqlite:
            folder_ = std::filesystem::temp_directory_path() / ("zubcal-" + unique_name());
            std::filesystem::create_directories(folder_);
            where_ = (folder_ / "history.db").string();
            break;
        case Engine::Postgres:
#ifdef ZUB_CAL_TEST_POSTGRES_URI
            dbName_ = unique_name();
            open_database(server_uri("postgres"))->execute("CREATE DATABASE " + dbName_);
            where_ = server_uri(dbName_);
#else
            ADD_FAILURE() << "this build has no PostgreSQL";
#endif
            break;
    }
}

ScratchHistory::~ScratchHistory() {
    if (!folder_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
#ifdef ZUB_CAL_TEST_POSTGRES_URI
    if (!dbName_.empty()) {
        try {
            // Connects to "postgres" because a session cannot drop its own database; FORCE ends
            // sessions a test left open.
            open_database(server_uri("postgres"))
                ->execute("DROP DATABASE IF EXISTS " + dbName_ + " WITH (FORCE)");
        } catch (const std::exception &) {
            // The server is stopped by the fixture whatever is left on it.
        }
    }
#endif
}

std::unique_ptr<Database> ScratchHistory::open() const { return open_database(where_); }

std::vector<Engine> engines() {
    std::vector<Engine> all{Engine::Sqlite};
#ifdef ZUB_CAL_TEST_POSTGRES_URI
    all.push_back(Engine::Postgres);
#endif
    return all;
}

// GoogleTest accepts only letters, digits and underscores in these names.
std::string engine_name(const ::testing::TestParamInfo<Engine> &info) {
    return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL";
}

// With ok false only the white balance status becomes LIMIT_FAILURE; rOverG is still set. An empty
// serial leaves serialNumber unset.
ImportedImage image(std::string file, std::string plugin, std::string serial, std::string sha256,
                    double rOverG, bool ok) {
    ImportedImage i;
    i.file = std::move(file);
    i.fileSize = 5351;
    i.sha256 = std::move(sha256);
    i.image.file = i.file;
    i.image.plugin = std::move(plugin);
    i.image.ok = ok;
    i.image.status[zubcal::status_index(zubcal::BatchColumn::MnfStatus)] = OK;
    i.image.status[zubcal::status_index(zubcal::BatchColumn::WbStatus)] = ok ? OK : LIMIT_FAILURE;
    if (!serial.empty()) i.image.serialNumber = std::move(serial);
    i.image.values[lot_parameter("rOverG")] = rOverG;
    return i;
}

LotRecord import_lot(Database &db, const LotHeader &header,
                     const std::vector<ImportedImage> &images, const LotSummary &summary,
                     bool replace) {
    // If add() or finish() throws, the import is destroyed uncommitted and the lot is not stored.
    LotImport import(db, header);
    for (const ImportedImage &i : images) import.add(i.file, i.fileSize, i.sha256, i.image);
    return import.finish(summary, replace);
}

LotRecord store_lot(Database &db, const std::string &name, const std::string &importedAt,
                    const std::vector<ImportedImage> &images, bool replace) {
    LotStats stats;
    for (const ImportedImage &i : images) stats.add(i.image);
    return import_lot(db, {name, "line-1", importedAt, ""}, images, stats.summary(), replace);
}

}  // namespace zubcal::history::test
