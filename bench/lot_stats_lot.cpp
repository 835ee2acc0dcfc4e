// A lot of synthetic images through the lot statistics, for measuring their
// speed and their memory as the lot grows.
//
//   lot_stats_lot COUNT SERIALS
//       Adds COUNT images with every value filled and varying, spread over
//       SERIALS distinct serial numbers (so COUNT / SERIALS images each), and
//       prints images per second and the figures' sizes. Run under
//       /usr/bin/time -v: the maximum resident size grows with SERIALS only.
#include <zub_cal_host/lot/lot_stats.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

using zubcal::lot_parameter;

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lot_stats_lot COUNT SERIALS\n");
        return 2;
    }
    const uint64_t count = std::strtoull(argv[1], nullptr, 10);
    const uint64_t serials = std::strtoull(argv[2], nullptr, 10);
    if (count == 0 || serials == 0) {
        std::fprintf(stderr, "lot_stats_lot: COUNT and SERIALS must be positive\n");
        return 2;
    }
    zubcal::LotStats lot;
    zubcal::LotImage m;
    m.plugin = "dw";
    m.ok = true;
    m.status.fill(OK);
    m.wbGolden = std::array<double, 3>{0.5, 0.625, 1.0};
    m.windows[lot_parameter("wbUnitRG")] = zubcal::LotWindow{0.45, 0.55};
    m.windows[lot_parameter("wbUnitBG")] = zubcal::LotWindow{0.595, 0.655};
    const auto start = std::chrono::steady_clock::now();
    uint64_t x = 88172645463325252u;  // xorshift64: the same lot on every run
    const auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<double>(x % 10000) / 10000.0;
    };
    char text[32];
    for (uint64_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "lot/dw_%09llu.bin", static_cast<unsigned long long>(i));
        m.file = text;
        std::snprintf(text, sizeof text, "%016llx",
                      static_cast<unsigned long long>((i % serials) * 2654435761u));
        m.serialNumber = text;
        m.contentHash = i + 1;  // every image of its own content
        m.values[lot_parameter("wbUnitRG")] = 0.45 + 0.1 * next();
        m.values[lot_parameter("wbUnitBG")] = 0.6 + 0.05 * next();
        m.values[lot_parameter("wbUnitGrGb")] = 0.99 + 0.02 * next();
        m.values[lot_parameter("rOverG")] = *m.values[lot_parameter("wbUnitRG")] / 0.5;
        m.values[lot_parameter("bOverG")] = *m.values[lot_parameter("wbUnitBG")] / 0.625;
        m.values[lot_parameter("infPos")] = 100 + 20 * next();
        m.values[lot_parameter("macroPos")] = 400 + 40 * next();
        for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
            m.values[lot_parameter("lscCentre0") + k] = 1 + next();
            m.values[lot_parameter("lscCornerRatio0") + k] = 2 + next();
        }
        m.values[lot_parameter("pdafLeftMean")] = 500 + 30 * next();
        m.values[lot_parameter("pdafRightMean")] = 500 + 30 * next();
        m.values[lot_parameter("dccMean")] = 30 + next();
        lot.add(m);
    }
    // The statistics as zubcal writes them, counted instead of stored.
    struct Counter : std::streambuf {
        size_t bytes = 0;
        int_type overflow(int_type c) override {
            bytes += traits_type::eq_int_type(c, traits_type::eof()) ? 0 : 1;
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char *, std::streamsize n) override {
            bytes += static_cast<size_t>(n);
            return n;
        }
    } counter;
    std::ostream json(&counter);
    write_lot_summary_json(json, lot.summary());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu images, %llu serials: %.0f images/s, statistics JSON %zu bytes\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(serials),
                static_cast<double>(count) / seconds, counter.bytes);
    return 0;
}
