// The lot history's tests run on every engine of the build: a fresh SQLite
// file, and a fresh database on the test PostgreSQL server when the build
// has libpq.
#pragma once

#include <gtest/gtest.h>
#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/lot_import.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zubcal::history::test {

// One empty history, removed afterwards.
class ScratchHistory {
  public:
    explicit ScratchHistory(Engine engine);
    ~ScratchHistory();
    ScratchHistory(const ScratchHistory &) = delete;
    ScratchHistory &operator=(const ScratchHistory &) = delete;
    // What open_database() takes.
    const std::string &where() const { return where_; }
    std::unique_ptr<Database> open() const;

  private:
    std::filesystem::path folder_;
    std::string where_, dbName_;
};

// The engines this build reaches.
std::vector<Engine> engines();
std::string engine_name(const ::testing::TestParamInfo<Engine> &info);

// An image of a lot, as the statistics see it, with its file fingerprint.
ImportedImage image(std::string file, std::string plugin, std::string serial, std::string sha256,
                    double rOverG, bool ok = true);

// A lot's images stored under `name` with its own statistics.
LotRecord store_lot(Database &db, const std::string &name, const std::string &importedAt,
                    const std::vector<ImportedImage> &images, bool replace = false);

}  // namespace zubcal::history::test
