// The lot history's tests run on every engine of the build: a fresh SQLite
// file, and a fresh database on the test PostgreSQL server when the build
// has libpq.
#pragma once

#include <gtest/gtest.h>
#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/lot_import.h>

#include <filesystem>
#include <memory>
#include <optional>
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

// One image as the history stores it: what LotImport::add() takes.
struct ImportedImage {
    std::string file;                  // the name as the file system has it: bytes
    std::optional<uint64_t> fileSize;  // none when the file could not be read
    std::string sha256;                // lower-case hex; empty when not read
    LotImage image;
};

// An image of a lot, as the statistics see it, with its file fingerprint.
ImportedImage image(std::string file, std::string plugin, std::string serial, std::string sha256,
                    double rOverG, bool ok = true);

// A lot's images stored under `name` with its own statistics.
LotRecord store_lot(Database &db, const std::string &name, const std::string &importedAt,
                    const std::vector<ImportedImage> &images, bool replace = false);
// A lot whose images are all at hand: LotImport's add() for each, then
// finish().
LotRecord import_lot(Database &db, const LotHeader &header,
                     const std::vector<ImportedImage> &images, const LotSummary &summary,
                     bool replace);

}  // namespace zubcal::history::test
