// The lot history on each engine: its schema, a lot's import and what the
// queries give back, and a lot whole or absent whatever stops its import.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <thread>

#include "history_store_fixture.h"

namespace zubcal::history::test {
namespace {

constexpr LotParameter kROverG = lot_parameter("rOverG");

// Base of the tests that run once per engine. GoogleTest builds a new fixture object for each
// test, so scratch_ gives each one an empty store of its own, and nothing carries over from one
// test to the next.
class History : public ::testing::TestWithParam<Engine> {
  protected:
    ScratchHistory scratch_{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Engines, History, ::testing::ValuesIn(engines()), engine_name);

TEST_P(History, SchemaIsMadeOnFirstUseAndANewerOneRefused) {
    {
        // scratch_.open() only connects, so the version is still 0 until migrate_schema() runs;
        // open_history() would have brought the schema up already. The block closes this
        // connection before the history is opened again below.
        const auto db = scratch_.open();
        EXPECT_EQ(schema_version(*db), 0);
        migrate_schema(*db);
        EXPECT_EQ(schema_version(*db), kSchemaVersion);
        // Opening again migrates nothing and keeps what is there.
        store_lot(*db, "L1", "2026-01-01T00:00:00Z", {image("a", "dw", "S1", "aa", 1.0)});
        migrate_schema(*db);
        EXPECT_EQ(history_lots(*db).size(), 1u);
        // One version above what this build knows stands in for a history written by a later
        // program.
        const SqlValue newer[] = {int64_t(kSchemaVersion + 1)};
        db->run("UPDATE schema_version SET version = $1", newer);
    }
    try {
        open_history(scratch_.where());
        FAIL() << "a newer schema was opened";
    } catch (const Error &e) {
        EXPECT_NE(e.reason().find("newer zubcal"), std::string::npos) << e.what();
        // The error must name the history it refused, and in the form that leaves a password out.
        EXPECT_EQ(e.subject(), uri_without_password(scratch_.where()));
    }
}

// Two lots: the EEPROM serial S1 comes again in lot B as the same bytes,
// S2 as a different image; S1 also on an OTP module is another product's
// serial, no repeat.
class TwoLots : public History {
  protected:
    // Lot A has four images, of which a4 fails and has no serial; lot B has three that pass. The
    // R/G values are chosen for round figures: 1, 3 and 2 for A's dw images, 1.5, 2.5 and 2 for
    // B's.
    void SetUp() override {
        db_ = open_history(scratch_.where());
        store_lot(*db_, "A", "2026-03-01T08:00:00Z",
                  {image("a1", "dw", "S1", "11", 1.0), image("a2", "dw", "S2", "22", 3.0),
                   image("a3", "otp", "S1", "33", 7.0), image("a4", "dw", "", "44", 2.0, false)});
        store_lot(*db_, "B", "2026-03-02T08:00:00Z",
                  {image("b1", "dw", "S1", "11", 1.5), image("b2", "dw", "S2", "55", 2.5),
                   image("b3", "dw", "S3", "66", 2.0)});
    }
    std::unique_ptr<Database> db_;
};
INSTANTIATE_TEST_SUITE_P(Engines, TwoLots, ::testing::ValuesIn(engines()), engine_name);

// A serial is one serial however it is spelled around its letters: trimmed,
// ASCII letters of either case alike, as `history serial` finds it; spaces
// only are no serial, and a space within it makes another.
TEST_P(History, RepeatsCompareSerialsTrimmedAndCaseInsensitively) {
    const auto db = open_history(scratch_.where());
    store_lot(*db, "A", "2026-03-01T08:00:00Z",
              {image("a1", "dw", "4b3c", "11", 1.0), image("a2", "dw", "  ", "22", 1.0),
               image("a3", "dw", "X 1", "33", 1.0)});
    store_lot(*db, "B", "2026-03-02T08:00:00Z",
              {image("b1", "dw", " 4B3C ", "44", 1.0), image("b2", "dw", "", "55", 1.0),
               image("b3", "dw", "x1", "66", 1.0), image("b4", "otp", "4B3C", "77", 1.0)});
    auto repeats = serial_repeats(*db);
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ(repeats[0].serial, "4B3C");
    EXPECT_EQ(repeats[0].plugin, "dw");
    ASSERT_EQ(repeats[0].images.size(), 2u);
    EXPECT_EQ(repeats[0].images[0].serial, "4b3c");  // each image as stored
    EXPECT_EQ(repeats[0].images[1].serial, " 4B3C ");
    EXPECT_EQ(repeats[0].distinctContents, 2u);
    EXPECT_EQ(serial_images(*db, "4B3C").size(), 3u);
    // Replaced, B keeps only what still repeats.
    store_lot(*db, "B", "2026-03-02T08:00:00Z", {image("b3", "dw", "4B3c", "66", 1.0)}, true);
    repeats = serial_repeats(*db);
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ(repeats[0].images.back().serial, "4B3c");
    store_lot(*db, "B", "2026-03-02T08:00:00Z", {image("b3", "dw", "Y1", "66", 1.0)}, true);
    EXPECT_TRUE(serial_repeats(*db).empty());
}

TEST_P(TwoLots, LotsSerialsRepeatsAndTrend) {
    const auto lots = history_lots(*db_);
    ASSERT_EQ(lots.size(), 2u);
    EXPECT_EQ(lots[0].name, "A");
    EXPECT_EQ(lots[0].station, "line-1");
    EXPECT_EQ(lots[0].images, 4u);
    EXPECT_EQ(lots[0].passed, 3u);
    EXPECT_EQ(lots[1].importedAt, "2026-03-02T08:00:00Z");

    const auto s1 = serial_images(*db_, "S1");
    ASSERT_EQ(s1.size(), 3u);
    EXPECT_EQ(serial_images(*db_, "  s1 ").size(), 3u);  // as a person types it
    EXPECT_TRUE(serial_images(*db_, "S 1").empty());
    EXPECT_EQ(s1[0].file, "a1");
    EXPECT_EQ(s1[1].file, "a3");
    EXPECT_EQ(s1[2].file, "b1");
    EXPECT_EQ(s1[2].lot.name, "B");
    EXPECT_EQ(s1[0].status[0], "OK");
    EXPECT_EQ(s1[0].status[2], "");  // afStatus: not reported
    EXPECT_EQ(s1[0].values[kROverG], 1.0);
    EXPECT_FALSE(s1[0].values[lot_parameter("infPos")]);
    EXPECT_EQ(s1[0].fileSize, 5351u);

    const auto repeats = serial_repeats(*db_);
    ASSERT_EQ(repeats.size(), 2u);
    EXPECT_EQ(repeats[0].serial, "S1");
    EXPECT_EQ(repeats[0].plugin, "dw");
    EXPECT_EQ(repeats[0].distinctContents, 1u);  // the same bytes again
    ASSERT_EQ(repeats[0].images.size(), 2u);
    EXPECT_EQ(repeats[0].images[0].lot.name, "A");
    EXPECT_EQ(repeats[1].serial, "S2");
    EXPECT_EQ(repeats[1].distinctContents, 2u);  // two modules, one serial
    // Lot B alone repeats nothing.
    EXPECT_TRUE(serial_repeats(*db_, "2026-03-02").empty());
    EXPECT_EQ(serial_repeats(*db_, "2026-03-01").size(), 2u);

    // a4's white balance failed its limits: its value is in the lot's
    // figures unless only accepted blocks are asked for, and counted either
    // way.
    const auto withFailures = trend_points(*db_, kROverG);
    ASSERT_EQ(withFailures.size(), 3u);  // A's dw and otp images apart, then B
    EXPECT_EQ(withFailures[0].n, 3u);
    EXPECT_EQ(withFailures[0].limitFailures, 1u);
    EXPECT_DOUBLE_EQ(withFailures[0].mean, 2.0);
    EXPECT_DOUBLE_EQ(withFailures[0].sd, 1.0);
    const auto trend = trend_points(*db_, kROverG, ValueSource::accepted);
    ASSERT_EQ(trend.size(), 3u);
    EXPECT_EQ(trend[0].limitFailures, 1u);
    EXPECT_EQ(trend[0].lot.name, "A");
    EXPECT_EQ(trend[0].plugin, "dw");
    EXPECT_EQ(trend[0].n, 2u);
    EXPECT_DOUBLE_EQ(trend[0].mean, 2.0);
    EXPECT_DOUBLE_EQ(trend[0].sd, std::sqrt(2.0));
    EXPECT_EQ(trend[0].min, 1.0);
    EXPECT_EQ(trend[0].max, 3.0);
    EXPECT_FALSE(trend[0].cpk);  // R/G is held against no limit
    EXPECT_EQ(trend[1].plugin, "otp");
    EXPECT_EQ(trend[2].lot.name, "B");
    EXPECT_DOUBLE_EQ(trend[2].mean, 2.0);
    EXPECT_TRUE(trend_points(*db_, lot_parameter("dccMean")).empty());
}

// A lot's name is its identity: stored again, with the same files or one
// more, it is refused unless replaced; replaced, it is replaced whole and
// takes its place by its date, not by when it was imported again.
TEST_P(TwoLots, ALotIsStoredOnceUnlessReplacedWholeInItsPlace) {
    const std::vector<ImportedImage> same{image("b1", "dw", "S1", "11", 1.5),
                                          image("b3", "dw", "S3", "66", 2.0),
                                          image("b2", "dw", "S2", "55", 2.5)};
    std::vector<ImportedImage> more = same;
    more.push_back(image("b4", "dw", "S4", "88", 2.0));
    for (const auto &[images, files] :
         {std::pair(same, "the same files"), std::pair(more, "other files")}) {
        try {
            store_lot(*db_, "B", "2026-03-05T00:00:00Z", images);
            ADD_FAILURE() << "lot B was stored twice";
        } catch (const LotAlreadyImported &e) {
            EXPECT_EQ(e.reason(), std::string("lot 'B' is in the history already, with ") + files);
        }
    }
    EXPECT_EQ(history_lots(*db_).size(), 2u);
    const auto replace = [&](const std::string &date) {
        LotStats stats;
        for (const ImportedImage &i : more) stats.add(i.image);
        import_lot(*db_, {"B", "line-2", "2026-03-05T00:00:00Z", date}, more, stats.summary(),
                   true);
        return history_lots(*db_);
    };
    auto lots = replace("2026-03-02T08:00:00Z");
    ASSERT_EQ(lots.size(), 2u);
    EXPECT_EQ(lots[1].name, "B");  // in its place, after A
    EXPECT_EQ(lots[1].date, "2026-03-02T08:00:00Z");
    EXPECT_EQ(lots[1].importedAt, "2026-03-05T00:00:00Z");
    EXPECT_EQ(lots[1].images, 4u);
    EXPECT_EQ(serial_images(*db_, "S3").size(), 1u);
    EXPECT_EQ(serial_images(*db_, "S4").size(), 1u);
    // A backfilled lot dated before A comes first.
    lots = replace("2026-02-01T00:00:00Z");
    EXPECT_EQ(lots[0].name, "B");
    EXPECT_EQ(trend_points(*db_, kROverG)[0].lot.name, "B");
    // Replaced without a date, it keeps its own.
    lots = replace("");
    EXPECT_EQ(lots[0].name, "B");
    EXPECT_EQ(lots[0].date, "2026-02-01T00:00:00Z");
}

// One serial on three images, two of them one file imported twice: the
// group is of different images, and tells the one imported again.
TEST_P(History, RepeatsTellAFileImportedAgainAmongDifferentImages) {
    const auto db = open_history(scratch_.where());
    store_lot(*db, "A", "2026-03-01T08:00:00Z",
              {image("a1", "dw", "S1", "11", 1.0), image("a2", "dw", "S1", "12", 1.0)});
    store_lot(*db, "B", "2026-03-02T08:00:00Z", {image("b1", "dw", "S1", "11", 1.0)});
    const auto repeats = serial_repeats(*db);
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ(repeats[0].images.size(), 3u);
    EXPECT_EQ(repeats[0].distinctContents, 2u);
    EXPECT_EQ(repeats[0].importedAgain(), 1u);
}

// A truncated file is no image: it has its row with its error, but the
// lot's images and yield leave it out, and the lot says it had one.
TEST_P(History, AFileOfNoImageSizeIsStoredWithItsErrorButNotCounted) {
    const auto db = open_history(scratch_.where());
    ImportedImage cut;
    cut.file = "lot/dmg_0.bin";
    cut.fileSize = 2675;
    cut.sha256 = "77";
    cut.image.file = cut.file;
    cut.image.error = "2675 bytes is the size of no image kind";
    cut.image.noImageSize = true;
    const LotRecord stored =
        store_lot(*db, "A", "2026-03-01T08:00:00Z", {image("a1", "dw", "S1", "11", 1.0), cut});
    EXPECT_EQ(stored.filesOfNoImageSize, 1u);
    const auto lots = history_lots(*db);
    ASSERT_EQ(lots.size(), 1u);
    EXPECT_EQ(lots[0].images, 1u);
    EXPECT_EQ(lots[0].passed, 1u);
    EXPECT_EQ(lots[0].filesOfNoImageSize, 1u);
    std::vector<std::string> rows;
    db->run("SELECT file_text, file_size, sha256, ok, error FROM images WHERE no_image_size = 1",
            {}, [&](const Row &r) {
                rows.push_back(r.text(0) + "|" + std::to_string(r.integer(1)) + "|" + r.text(2) +
                               "|" + std::to_string(r.integer(3)) + "|" + r.text(4));
            });
    EXPECT_EQ(rows, std::vector<std::string>{
                        "lot/dmg_0.bin|2675|77|0|2675 bytes is the size of no image kind"});
    EXPECT_EQ(trend_points(*db, kROverG).at(0).n, 1u);
}

TEST_P(History, NamesAndSerialsAreStoredAndReadBackExactly) {
    std::string binary;
    for (int c = 1; c < 256; ++c) binary += char(c);
    const std::string texts[] = {"it's \"quoted\"", "x'; DROP TABLE lots; --", "a -- b /* c",
                                 binary, std::string(100000, 'n') + "'"};
    const auto db = open_history(scratch_.where());
    std::vector<ImportedImage> images;
    for (const std::string &t : texts) {
        // A serial is text (the tool reads its bytes as Latin-1); a file
        // name is bytes.
        images.push_back(image(t, "dw", utf8_text(t), std::to_string(images.size()), 1.0));
    }
    store_lot(*db, texts[1], "2026-01-01T00:00:00Z", images);
    for (const std::string &t : texts) {
        const auto found = serial_images(*db, utf8_text(t));
        ASSERT_EQ(found.size(), 1u) << printable_text(t.substr(0, 40));
        EXPECT_EQ(found[0].fileBytes, t);
        EXPECT_EQ(found[0].serial, utf8_text(t));
        EXPECT_EQ(found[0].lot.name, texts[1]);
    }
    // A lot name that is not UTF-8 is stored alike on both engines.
    store_lot(*db, "lot \xff\xfe", "2026-01-02T00:00:00Z", {image("z", "dw", "Z1", "zz", 1.0)});
    EXPECT_EQ(history_lots(*db).back().name, "lot \\xff\\xfe");
}

// A lot of many images imported by a process killed at random moments:
// afterwards the history opens, checks clean, and holds each lot whole or
// not at all.
TEST_P(History, KilledImportLeavesEachLotWholeOrAbsent) {
    open_history(scratch_.where());
    std::vector<ImportedImage> big;
    for (int i = 0; i < 20000; ++i) {
        big.push_back(image("f" + std::to_string(i), "dw", "K" + std::to_string(i),
                            std::to_string(i), 1.0 + i % 7));
    }
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 6; ++round) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            try {
                const auto db = open_history(scratch_.where());
                store_lot(*db, "K" + std::to_string(round), "2026-01-01T00:00:00Z", big);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1500));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    }
    const auto db = open_history(scratch_.where());
    if (GetParam() == Engine::Sqlite) {
        std::string check;
        db->run("PRAGMA integrity_check", {}, [&](const Row &r) { check = r.text(0); });
        EXPECT_EQ(check, "ok");
    }
    int64_t lots = 0;
    db->run(
        "SELECT l.name, l.images, (SELECT COUNT(*) FROM images i WHERE i.lot_id = l.id), "
        "(SELECT COUNT(*) FROM lot_figures f WHERE f.lot_id = l.id) FROM lots l",
        {}, [&](const Row &r) {
            ++lots;
            EXPECT_EQ(r.integer(1), 20000) << r.text(0);
            EXPECT_EQ(r.integer(2), 20000) << r.text(0);
            EXPECT_EQ(r.integer(3), 2) << r.text(0);  // rOverG, accepted and all
        });
    int64_t orphans = -1;
    db->run(
        "SELECT COUNT(*) FROM images i WHERE NOT EXISTS "
        "(SELECT 1 FROM lots l WHERE l.id = i.lot_id)",
        {}, [&](const Row &r) { orphans = r.integer(0); });
    EXPECT_EQ(orphans, 0);
    RecordProperty("lots_whole", std::to_string(lots));
}

// Two stations storing one lot at once: the second to finish sees the
// first, whichever began first, and the lot is stored once.
TEST_P(History, OneLotStoredTwiceAtOnceLandsOnce) {
    open_history(scratch_.where());
    const std::vector<ImportedImage> images{image("a1", "dw", "T1", "71", 1.0),
                                            image("a2", "dw", "T2", "72", 2.0)};
    LotStats stats;
    for (const ImportedImage &i : images) stats.add(i.image);
    const LotSummary summary = stats.summary();
    const auto first = open_history(scratch_.where());
    const auto second = open_history(scratch_.where());
    LotImport a(*first, {"T", "line-1", "2026-04-01T00:00:00Z", ""});
    for (const ImportedImage &i : images) a.add(i.file, i.fileSize, i.sha256, i.image);
    // The second import runs beside the first; on SQLite it waits for the
    // first's write lock as its first image comes.
    int refused = 0;
    std::thread other([&] {
        try {
            LotImport b(*second, {"T", "line-2", "2026-04-01T00:00:01Z", ""});
            for (const ImportedImage &i : images) b.add(i.file, i.fileSize, i.sha256, i.image);
            b.finish(summary, false);
        } catch (const LotAlreadyImported &) {
            ++refused;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    try {
        a.finish(summary, false);
    } catch (const LotAlreadyImported &) {
        ++refused;
    }
    other.join();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(history_lots(*first).size(), 1u);
    EXPECT_EQ(serial_images(*first, "T1").size(), 1u);
}

// Two stations whose imports overlap, each lot carrying a serial the other
// carries too: one held between its store and its commit (as a command
// writing its outputs holds it) while the other imports. The repeat is
// found however they interleave.
TEST_P(History, OverlappingImportsKeepEveryRepeat) {
    open_history(scratch_.where());
    const auto first = open_history(scratch_.where());
    const auto second = open_history(scratch_.where());
    const auto lot_of = [](const char *file, const char *sha, const char *serial) {
        const std::vector<ImportedImage> images{image(file, "dw", serial, sha, 1.0)};
        LotStats stats;
        for (const ImportedImage &i : images) stats.add(i.image);
        return std::pair(images, stats.summary());
    };
    // Pairs, not structured bindings: the thread's lambda captures them,
    // which clang 14 does not allow of a binding.
    // One serial as two stations' readers spell it.
    const auto lotA = lot_of("a1", "a1", "R1");
    const auto lotB = lot_of("b1", "b1", " r1");
    LotImport a(*first, {"A", "line-1", "2026-04-01T00:00:00Z", ""});
    for (const ImportedImage &i : lotA.first) a.add(i.file, i.fileSize, i.sha256, i.image);
    a.complete(lotA.second, false);
    std::thread other([&] {
        LotImport b(*second, {"B", "line-2", "2026-04-01T00:00:01Z", ""});
        for (const ImportedImage &i : lotB.first) b.add(i.file, i.fileSize, i.sha256, i.image);
        b.finish(lotB.second, false);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a.commit();
    other.join();
    const auto repeats = serial_repeats(*first);
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ(repeats[0].serial, "R1");
    EXPECT_EQ(repeats[0].images.size(), 2u);
}

std::string file_bytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Another program's database: refused in words, for reading and for
// writing, and left as it was (on SQLite byte for byte, no file beside it).
TEST_P(History, ADatabaseThatIsNoHistoryIsRefusedAndLeftAsItWas) {
    OpenOptions readOnly, publicSchema;
    readOnly.readOnly = true;
    publicSchema.schema = "public";
    if (GetParam() == Engine::Sqlite) {
        scratch_.open()->execute("CREATE TABLE lots (batch TEXT); INSERT INTO lots VALUES ('MES')");
        const std::filesystem::path file = scratch_.where();
        const std::string before = file_bytes(file);
        for (const bool write : {false, true}) {
            try {
                open_history(scratch_.where(), write ? OpenOptions{} : readOnly);
                ADD_FAILURE() << "another program's database was opened as a history";
            } catch (const Error &e) {
                EXPECT_EQ(e.reason(),
                          "not a lot history: it holds other tables and none of zubcal's");
            }
        }
        EXPECT_EQ(file_bytes(file), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                                std::filesystem::directory_iterator()),
                  1);
        return;
    }
    // PostgreSQL: an empty database is read as no history and nothing is
    // made in it; an MES's own "lots" stays apart from the history's schema.
    try {
        open_history(scratch_.where(), readOnly);
        ADD_FAILURE() << "an empty database was read as a history";
    } catch (const Error &e) {
        EXPECT_NE(e.reason().find("not a lot history: it holds no tables of zubcal's"),
                  std::string::npos)
            << e.what();
    }
    const auto plain = open_database(scratch_.where(), publicSchema);
    int64_t schemas = 0;
    plain->run("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'zubcal'", {},
               [&](const Row &r) { schemas = r.integer(0); });
    EXPECT_EQ(schemas, 0);
    plain->execute("CREATE TABLE lots (batch TEXT); INSERT INTO lots VALUES ('MES')");
    EXPECT_THROW(open_history(scratch_.where(), publicSchema), Error);
    const auto db = open_history(scratch_.where());
    store_lot(*db, "A", "2026-03-01T08:00:00Z", {image("a1", "dw", "S1", "11", 1.0)});
    EXPECT_EQ(history_lots(*open_history(scratch_.where(), readOnly)).size(), 1u);
    std::string mes;
    plain->run("SELECT batch FROM lots", {}, [&](const Row &r) { mes += r.text(0); });
    EXPECT_EQ(mes, "MES");
    // A read-only session writes nothing, whatever it is asked.
    EXPECT_THROW(open_history(scratch_.where(), readOnly)->execute("DELETE FROM lots"), Error);
}

// A viewer who may only read: as a user who may write neither the file nor
// its folder, the history reads; nothing is
// changed or made beside it.
TEST(HistorySqlite, AViewerWhoMayOnlyReadReadsAndChangesNothing) {
    const ScratchHistory scratch(Engine::Sqlite);
    {
        const auto db = open_history(scratch.where());
        store_lot(*db, "A", "2026-03-01T08:00:00Z", {image("a1", "dw", "S1", "11", 1.0)});
        store_lot(*db, "B", "2026-03-02T08:00:00Z", {image("b1", "dw", "S1", "11", 1.5)});
    }
    const std::filesystem::path file = scratch.where(), folder = file.parent_path();
    ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    const std::string before = file_bytes(file);
    // Root may write anything: the reading is done as nobody.
    const bool root = ::geteuid() == 0;
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        try {
            OpenOptions readOnly;
            readOnly.readOnly = true;
            const auto db = open_history(scratch.where(), readOnly);
            const bool read = history_lots(*db).size() == 2 && serial_repeats(*db).size() == 1 &&
                              trend_points(*db, kROverG).size() == 2;
            ::_exit(read ? 0 : 1);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            ::_exit(2);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(file_bytes(file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

// An import that waits for another says so, and gives up after its
// timeout in words; on PostgreSQL so does a wait for a server that stopped
// answering, and the session is named for the DBA.
TEST_P(History, WaitsAreSaidAndGivenUpInWords) {
    open_history(scratch_.where());
    std::vector<std::string> told;
    OpenOptions quick;
    quick.timeout = std::chrono::seconds(1);
    quick.onWait = [&](const std::string &what) { told.push_back(what); };
    const auto holder = open_history(scratch_.where());
    const auto waiter = open_history(scratch_.where(), quick);
    const ImportedImage one = image("w1", "dw", "W1", "91", 1.0);
    LotStats stats;
    stats.add(one.image);
    LotImport held(*holder, {"H", "line-1", "2026-04-03T00:00:00Z", ""});
    held.add(one.file, one.fileSize, one.sha256, one.image);
    held.complete(stats.summary(), false);
    LotImport waiting(*waiter, {"W", "line-2", "2026-04-03T00:00:01Z", ""});
    const auto start = std::chrono::steady_clock::now();
    try {
        waiting.add(one.file, one.fileSize, one.sha256, one.image);
        waiting.finish(stats.summary(), false);
        ADD_FAILURE() << "the held history was not waited for";
    } catch (const Error &e) {
        EXPECT_EQ(e.subject(), uri_without_password(scratch_.where()));
        const std::string want = GetParam() == Engine::Sqlite
                                     ? "another connection held the history's lock for 1 s"
                                     : "waited 1 s for a lock another session holds";
        EXPECT_EQ(e.reason().rfind(want, 0), 0u) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    if (GetParam() == Engine::Sqlite) {
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "waiting for another import into " + scratch_.where() +
                               " to finish (at most 1 s)");
        return;
    }
    held.commit();
    std::string application;
    int64_t backend = 0;
    waiter->run(
        "SELECT application_name, pg_backend_pid() FROM pg_stat_activity "
        "WHERE pid = pg_backend_pid()",
        {}, [&](const Row &r) {
            application = r.text(0);
            backend = r.integer(1);
        });
    EXPECT_EQ(application, "zubcal");
    // A backend that stops answering.
    const auto stalled = open_history(scratch_.where(), quick);
    stalled->run("SELECT pg_backend_pid()", {}, [&](const Row &r) { backend = r.integer(0); });
    ASSERT_EQ(::kill(pid_t(backend), SIGSTOP), 0);
    try {
        history_lots(*stalled);
        ADD_FAILURE() << "a stopped backend answered";
    } catch (const Error &e) {
        EXPECT_EQ(e.reason(), "no answer from the server in 1 s; gave up");
    }
    ::kill(pid_t(backend), SIGCONT);
}

// A lot whose command fails after the store was made ready (an output
// that cannot be written) is not stored.
TEST_P(History, ALotCompletedButNotCommittedIsNotStored) {
    const auto db = open_history(scratch_.where());
    const ImportedImage one = image("u1", "dw", "U1", "81", 1.0);
    LotStats stats;
    stats.add(one.image);
    {
        LotImport lot(*db, {"U", "line-1", "2026-04-02T00:00:00Z", ""});
        lot.add(one.file, one.fileSize, one.sha256, one.image);
        lot.complete(stats.summary(), false);
    }
    EXPECT_TRUE(history_lots(*db).empty());
    EXPECT_TRUE(serial_images(*db, "U1").empty());
    EXPECT_TRUE(serial_repeats(*db, "2026-01-01").empty());
}

// A disk that fills during an import: SQLite's page limit gives the real
// SQLITE_FULL of a full file system.
TEST(HistorySqlite, AFullDiskLeavesTheHistoryAsItWas) {
    const ScratchHistory scratch(Engine::Sqlite);
    const auto db = open_history(scratch.where());
    store_lot(*db, "kept", "2026-01-01T00:00:00Z", {image("a", "dw", "S1", "11", 1.0)});
    int64_t pages = 0;
    // The limit is set from the present size: four more pages leave the import room to begin, but
    // not to hold 5000 images.
    db->run("PRAGMA page_count", {}, [&](const Row &r) { pages = r.integer(0); });
    db->execute("PRAGMA max_page_count = " + std::to_string(pages + 4));
    std::vector<ImportedImage> big;
    for (int i = 0; i < 5000; ++i) {
        big.push_back(
            image("f" + std::to_string(i), "dw", "F" + std::to_string(i), std::to_string(i), 1.0));
    }
    try {
        store_lot(*db, "too big", "2026-01-02T00:00:00Z", big);
        FAIL() << "the import did not fill the disk";
    } catch (const Error &e) {
        // The error has to say which history it was and why it failed; "full" comes from SQLite's
        // own message.
        EXPECT_EQ(e.subject(), scratch.where());
        EXPECT_NE(e.reason().find("full"), std::string::npos) << e.what();
    }
    // A new connection reads what is in the file, and max_page_count, which belongs to a
    // connection, does not carry over to it.
    const auto again = open_history(scratch.where());
    std::string check;
    again->run("PRAGMA integrity_check", {}, [&](const Row &r) { check = r.text(0); });
    EXPECT_EQ(check, "ok");
    const auto lots = history_lots(*again);
    ASSERT_EQ(lots.size(), 1u);
    EXPECT_EQ(lots[0].name, "kept");
    // F0 was the first image of the failed lot, the likeliest to have been written before space
    // ran out.
    EXPECT_TRUE(serial_images(*again, "F0").empty());
}

// What a history answers, its times left out (a history of before dates
// its lots by their import), of the parameters a history of
// `storedSince` stored: a parameter added later has no values in the
// images stored before it.
std::string timeless_answers(Database &db, int64_t storedSince = kSchemaVersion) {
    std::string out;
    const auto number = [](double x) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", x);
        return std::string(text);
    };
    for (const auto &l : history_lots(db)) {
        out += l.name + "|" + l.station + "|" + std::to_string(l.images) + "|" +
               std::to_string(l.passed) + "\n";
    }
    std::vector<std::string> serials;
    db.run("SELECT DISTINCT serial FROM images WHERE serial IS NOT NULL ORDER BY serial", {},
           [&](const Row &r) { serials.push_back(r.text(0)); });
    for (const std::string &serial : serials) {
        for (const auto &m : serial_images(db, serial)) {
            out += m.lot.name + "|" + m.file + "|" + std::to_string(m.fileSize) + "|" + m.sha256 +
                   "|" + m.plugin + "|" + m.serial + "|" + std::to_string(m.ok) + "|";
            for (const auto &w : m.status) out += w + ",";
            for (LotParameter p = 0; p < kLotParameterCount; ++p) {
                if (!has_columns(kLotParameters[p].name, storedSince)) continue;
                out += m.values[p] ? number(*m.values[p]) + "," : "-,";
            }
            out += "\n";
        }
    }
    for (const auto &r : serial_repeats(db)) {
        out += "repeat " + r.plugin + "|" + r.serial + "|" + std::to_string(r.images.size()) + "|" +
               std::to_string(r.distinctContents) + "\n";
    }
    for (const ValueSource values : {ValueSource::accepted, ValueSource::acceptedOrLimitFailure}) {
        for (LotParameter p = 0; p < kLotParameterCount; ++p) {
            if (!has_columns(kLotParameters[p].name, storedSince)) continue;
            for (const auto &t : trend_points(db, p, values)) {
                out += std::string(kLotParameters[p].name) + "|" + t.lot.name + "|" + t.plugin +
                       "|" + std::to_string(t.n) + "|" + number(t.mean) + "|" + number(t.sd) + "|" +
                       number(t.min) + "|" + number(t.max) + "|" + (t.cpk ? number(*t.cpk) : "-") +
                       "\n";
            }
        }
    }
    return out;
}

// The images table's columns and their types, by name: what an import
// writes into and a query reads.
std::string image_table_columns(Database &db) {
    const std::string sql =
        db.engine() == Engine::Sqlite
            ? "SELECT name, type FROM pragma_table_info('images') ORDER BY name"
            : "SELECT column_name, data_type FROM information_schema.columns WHERE "
              "table_name = 'images' AND table_schema = current_schema() ORDER BY column_name";
    std::string out;
    db.run(sql, {}, [&](const Row &r) { out += r.text(0) + " " + r.text(1) + "\n"; });
    return out;
}

// A lot whose one image has a value of every lot parameter (and a window
// where it has one), stored into `db` and read back: a parameter whose
// columns a migration did not make fails the import, naming its column
// ("no column named value_..."), and one it made wrong reads back another
// value.
void stores_every_parameter(Database &db) {
    ImportedImage i = image("new", "dw", "EVERY", "ee", 0);
    for (LotParameter p = 0; p < kLotParameterCount; ++p) {
        i.image.status[status_index(kLotParameters[p].block)] = OK;
        if (kLotParameters[p].derive != nullptr) continue;
        i.image.values[p] = 10.0 + double(p);
        if (kLotParameters[p].low)
            i.image.windows[p] = LotWindow{1.0 + double(p), 20.0 + double(p)};
    }
    store_lot(db, "every-parameter", "2026-04-01T08:00:00Z", {i});
    const auto stored = serial_images(db, "EVERY");
    ASSERT_EQ(stored.size(), 1u);
    const LotValues want = lot_parameter_values(i.image);
    for (LotParameter p = 0; p < kLotParameterCount; ++p) {
        EXPECT_EQ(stored[0].values[p], want[p]) << kLotParameters[p].name;
    }
}

// The checked-in histories of versions 1 to kSchemaVersion with one of
// `extensions` that are not in `folder`, each named, and how a schema
// version's files are made; empty when every one is there.
std::string missing_histories(const std::filesystem::path &folder,
                              std::initializer_list<const char *> extensions) {
    std::string out;
    for (int version = 1; version <= kSchemaVersion; ++version) {
        for (const char *extension : extensions) {
            const auto file = folder / ("history-v" + std::to_string(version) + extension);
            if (!std::filesystem::exists(file)) out += file.string() + " is missing\n";
        }
    }
    if (!out.empty())
        out +=
            "every schema version needs its history-vN.db and history-vN.sql, written by the "
            "zubcal of that version as tests/history/histories/README.md says";
    return out;
}

// Histories written by the zubcal of every earlier schema version (the same
// two lots each: a limit failure, a CRC failure, a retest within a lot and
// a serial again in the next lot), checked in: migrated, each answers as
// one written by this zubcal, has the columns of a new one and stores a
// lot of every parameter, so that a parameter added with a new version
// leaves every earlier history readable and writable.
TEST(HistoryMigration, EveryEarlierVersionMigratesAndAnswersAsANewOne) {
    const std::filesystem::path folder = ZUB_CAL_TEST_HISTORIES;
    const std::string missing = missing_histories(folder, {".db"});
    ASSERT_TRUE(missing.empty()) << missing;
    const ScratchHistory scratch(Engine::Sqlite);
    const auto copy_of = [&](int version) {
        const std::filesystem::path copy = std::filesystem::path(scratch.where()).parent_path() /
                                           ("history-v" + std::to_string(version) + ".db");
        std::filesystem::copy_file(folder / copy.filename(), copy);
        return copy.string();
    };
    const auto current = open_history(copy_of(int(kSchemaVersion)));
    ASSERT_NE(timeless_answers(*current).find("repeat dw|"), std::string::npos);
    const ScratchHistory fresh(Engine::Sqlite);
    const std::string columns = image_table_columns(*open_history(fresh.where()));
    for (int version = 1; version < kSchemaVersion; ++version) {
        const std::string file = copy_of(version);
        {
            const auto before = open_database(file);
            EXPECT_EQ(schema_version(*before), version);
        }
        const auto db = open_history(file);
        EXPECT_EQ(schema_version(*db), kSchemaVersion);
        EXPECT_EQ(timeless_answers(*db, version), timeless_answers(*current, version))
            << "version " << version;
        EXPECT_EQ(image_table_columns(*db), columns) << "version " << version;
        SCOPED_TRACE("version " + std::to_string(version));
        stores_every_parameter(*db);
    }
}

#ifdef ZUB_CAL_TEST_POSTGRES_URI
// The same on PostgreSQL, from dumps of the histories (pg_dump --inserts)
// their zubcal wrote: those of before the history had a schema of its own
// are in public.
TEST(HistoryMigration, EveryEarlierPostgresqlVersionMigratesAndAnswersAsANewOne) {
    const std::filesystem::path folder = ZUB_CAL_TEST_HISTORIES;
    const std::string missing = missing_histories(folder, {".db", ".sql"});
    ASSERT_TRUE(missing.empty()) << missing;
    const ScratchHistory current(Engine::Sqlite);
    std::filesystem::copy_file(folder / ("history-v" + std::to_string(kSchemaVersion) + ".db"),
                               current.where(), std::filesystem::copy_options::overwrite_existing);
    const auto want = open_history(current.where());
    const ScratchHistory fresh(Engine::Postgres);
    const std::string columns = image_table_columns(*open_history(fresh.where()));
    for (int version = 1; version <= kSchemaVersion; ++version) {
        const ScratchHistory scratch(Engine::Postgres);
        std::ifstream dump(folder / ("history-v" + std::to_string(version) + ".sql"));
        const std::string sql{std::istreambuf_iterator<char>(dump), {}};
        ASSERT_FALSE(sql.empty()) << version;
        open_database(scratch.where())->execute(sql);
        OpenOptions options;
        options.schema = version <= 3 ? "public" : std::string(kDefaultSchema);
        const auto db = open_history(scratch.where(), options);
        EXPECT_EQ(schema_version(*db), kSchemaVersion);
        EXPECT_EQ(timeless_answers(*db, version), timeless_answers(*want, version))
            << "version " << version;
        EXPECT_EQ(image_table_columns(*db), columns) << "version " << version;
        SCOPED_TRACE("version " + std::to_string(version));
        stores_every_parameter(*db);
    }
}
#endif

TEST(HistoryInput, TimesAreReadStrictlyOrNotAtAll) {
    for (const char *good : {"2026-03-02", "2026-03-02T08:00:00Z", "2028-02-29"}) {
        EXPECT_EQ(iso_time(good), std::optional<std::string>(good)) << good;
    }
    for (const char *bad : {"yesterday", "", "2026-3-2", "2026-02-30", "2027-02-29",
                            "2026-03-02 08:00:00", "2026-03-02T25:00:00Z", "2026-03-02T08:00:00",
                            "2026-03-02T08:00:00+01:00", " 2026-03-02", "2026-03-02x"}) {
        EXPECT_FALSE(iso_time(bad)) << bad;
    }
}

TEST(HistoryUri, PasswordIsNeverShown) {
    // The first password contains an @ itself, so the host begins after the last one. In the query
    // part the password is taken out with its separator, whether it comes first or last, and the
    // other options stay. A URI without a password comes back unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"postgresql://ann:s3cr@t@db.example/hist", "postgresql://ann@db.example/hist"},
        {"postgresql://ann@db.example/hist?password=x&sslmode=require",
         "postgresql://ann@db.example/hist?sslmode=require"},
        {"postgresql:///hist?host=/run/pg&password=x", "postgresql:///hist?host=/run/pg"},
        {"postgres://db.example/hist", "postgres://db.example/hist"},
    };
    for (const auto &[uri, shown] : cases) EXPECT_EQ(uri_without_password(uri), shown) << uri;
}

TEST(HistoryUri, ServerThatIsNotThereIsNamedWithoutItsPassword) {
    // Used only for its new, empty folder. As the host is a path, libpq looks for a Unix socket in
    // it and finds none, so the connection fails without a network.
    const ScratchHistory nowhere(Engine::Sqlite);
    const std::string uri = "postgresql://ann:hunter2@/hist?host=" +
                            std::filesystem::path(nowhere.where()).parent_path().string();
    try {
        open_database(uri);
        FAIL() << "connected to no server";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
        EXPECT_EQ(e.subject(), uri_without_password(uri));
    }
}

}  // namespace
}  // namespace zubcal::history::test

#ifdef ZUB_CAL_TEST_POSTGRES_URI
namespace zubcal::history::test {
namespace {

// Everything a query gives, as one text to compare.
std::string answers(Database &db) {
    // Database ids are left out, as engines may number rows differently. The order of the rows is
    // kept, so a difference in sorting shows up as well.
    std::string out;
    const auto lot = [&](const LotRecord &l) {
        out += l.name + "|" + l.station + "|" + l.importedAt + "|" + std::to_string(l.images) +
               "|" + std::to_string(l.passed) + "\n";
    };
    const auto image = [&](const StoredImage &m) {
        lot(m.lot);
        out += m.fileBytes + "|" + std::to_string(m.fileSize) + "|" + m.sha256 + "|" + m.plugin +
               "|" + m.serial + "|" + std::to_string(m.ok) + "\n";
        for (const auto &s : m.status) out += s + ",";
        // A missing value is written as a dash, so it cannot be taken for a stored zero.
        for (const auto &v : m.values) out += v ? std::to_string(*v) + "," : "-,";
        out += "\n";
    };
    for (const auto &l : history_lots(db)) lot(l);
    for (const char *serial : {"S1", "S2", "S3"}) {
        for (const auto &m : serial_images(db, serial)) image(m);
    }
    for (const auto &r : serial_repeats(db)) {
        out += r.plugin + "|" + r.serial + "|" + std::to_string(r.distinctContents) + "\n";
        for (const auto &m : r.images) image(m);
    }
    for (LotParameter p = 0; p < kLotParameterCount; ++p) {
        for (const auto &t : trend_points(db, p)) {
            lot(t.lot);
            // std::to_string() gives six decimals, so a difference in the last bits of a double
            // does not count as a different answer.
            out += t.plugin + "|" + std::to_string(t.n) + "|" + std::to_string(t.mean) + "|" +
                   std::to_string(t.sd) + "|" + std::to_string(t.min) + "|" +
                   std::to_string(t.max) + "|" + (t.cpk ? std::to_string(*t.cpk) : "-") + "\n";
        }
    }
    return out;
}

TEST(HistoryEngines, SqliteAndPostgresqlAnswerAlike) {
    const ScratchHistory sqlite(Engine::Sqlite), postgres(Engine::Postgres);
    std::string answered[2];
    int at = 0;
    // The same two lots go into both stores. 3.25 is exact in binary and 0.1 is not, so both kinds
    // of value make the trip.
    for (const ScratchHistory *h : {&sqlite, &postgres}) {
        const auto db = open_history(h->where());
        store_lot(*db, "A", "2026-03-01T08:00:00Z",
                  {image("a1", "dw", "S1", "11", 1.0), image("a2", "dw", "S2", "22", 3.25),
                   image("a3", "otp", "S1", "33", 7.0)});
        store_lot(*db, "B", "2026-03-02T08:00:00Z",
                  {image("b1", "dw", "S1", "11", 1.5), image("b2", "dw", "S3", "55", 0.1)});
        answered[at++] = answers(*db);
    }
    EXPECT_EQ(answered[0], answered[1]);
    // Two empty answers would be equal too, so a piece of the expected text has to be present.
    EXPECT_NE(answered[0].find("dw|S1|1"), std::string::npos) << answered[0];
}

}  // namespace
}  // namespace zubcal::history::test
#endif
