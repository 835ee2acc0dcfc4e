// A large lot history, generated straight into the database, and the time
// its queries take on it.
//
//   history_lots make DB LOTS IMAGES
//       Stores LOTS lots of IMAGES images each (as many rows as a factory's
//       year): each image its own serial, one in a thousand carrying a
//       serial of an earlier lot (half of them the same bytes again). Lots
//       are stored as batch --db stores them, one transaction each, with
//       their figures; prints rows per second.
//   history_lots query DB
//       Times the repeats across every lot and one parameter's trend.
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/history/lot_import.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace zubcal;
using namespace zubcal::history;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string serial_of(uint64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n * 2654435761u));
    return text;
}

int make(const std::string &where, uint64_t lots, uint64_t images) {
    const auto db = open_history(where);
    std::mt19937_64 random(42);
    std::normal_distribution<double> ratio(1.0, 0.02);
    const auto start = Clock::now();
    for (uint64_t lot = 0; lot < lots; ++lot) {
        LotImport import(*db, {"lot-" + std::to_string(lot), "line-" + std::to_string(lot % 4),
                               "2026-01-01T00:00:00Z", ""});
        LotStats stats;
        for (uint64_t i = 0; i < images; ++i) {
            const uint64_t n = lot * images + i;
            const std::string file =
                "lot" + std::to_string(lot) + "/dw_" + std::to_string(i) + ".bin";
            uint64_t serial = n, content = n;
            if (lot > 0 && random() % 1000 == 0) {
                serial = random() % (lot * images);
                if (random() % 2 == 0) content = serial;
            }
            const std::string sha256 = serial_of(content) + serial_of(content + 1) +
                                       serial_of(content + 2) + serial_of(content + 3);
            LotImage m;
            m.file = file;
            m.plugin = "dw";
            m.ok = true;
            m.status = {OK, OK, OK};  // mnf, wb, af
            m.serialNumber = serial_of(serial);
            m.values[lot_parameter("rOverG")] = ratio(random);
            m.values[lot_parameter("bOverG")] = ratio(random);
            m.values[lot_parameter("infPos")] = 300 + double(random() % 20);
            m.values[lot_parameter("macroPos")] = 680 + double(random() % 20);
            stats.add(m);
            import.add(file, 5351, sha256, m);
        }
        import.finish(stats.summary(), false);
        if ((lot + 1) % 10 == 0 || lot + 1 == lots) {
            std::fprintf(stderr, "\r%llu lots", static_cast<unsigned long long>(lot + 1));
        }
    }
    const double s = seconds_since(start);
    std::printf("\nstored %llu rows in %.1f s (%.0f rows/s)\n",
                static_cast<unsigned long long>(lots * images), s, double(lots * images) / s);
    return 0;
}

int query(const std::string &where) {
    const auto db = open_history(where);
    auto start = Clock::now();
    const auto repeats = serial_repeats(*db);
    std::printf("repeats: %zu repeated serials in %.2f s\n", repeats.size(), seconds_since(start));
    start = Clock::now();
    const auto trend = trend_points(*db, lot_parameter("rOverG"));
    std::printf("trend of rOverG: %zu lots in %.3f s\n", trend.size(), seconds_since(start));
    start = Clock::now();
    const auto one = serial_images(*db, serial_of(12345));
    std::printf("serial: %zu images in %.4f s\n", one.size(), seconds_since(start));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const std::string action = argc > 1 ? argv[1] : "";
        if (action == "make" && argc == 5) {
            return make(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
        }
        if (action == "query" && argc == 3) return query(argv[2]);
        std::fprintf(stderr, "usage: history_lots make DB LOTS IMAGES | query DB\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "history_lots: %s\n", e.what());
        return 2;
    }
}
