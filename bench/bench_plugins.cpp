// The plug-ins through their loaded libraries, as the HAL calls them: each
// slot on a good image and on each of its failure paths, a full decode per
// plug-in, and the same decode's required work alone. Log output goes to a
// discarded sink so that terminal speed is not measured.
#include <android/log.h>
#include <benchmark/benchmark.h>
#include <zub_cal_host/load/log_capture.h>
#include <zub_cal_host/load/plugin.h>
#include <zub_cal_host/load/plugin_state_snapshot.h>

#include <optional>
#include <vector>

#include "decode_workload.h"
#include "sample_images.h"

namespace {

using zubcal::PluginKind;
using zubcal::bench::DecodeRecords;
using zubcal::bench::RequiredWork;

// One device root for the whole run: the manufacturing decoders write their
// dump files under it.
zubcal::bench::DeviceRoot &device_root() {
    static zubcal::bench::DeviceRoot root;
    return root;
}

// One slot on one image, on an instance that stays loaded (in the OTP
// plug-in the page choice is made by the first call and cached after).
void BM_Slot(benchmark::State &state, PluginKind kind, const zubcal::bench::SlotCase &c) {
    device_root();
    const zubcal::Plugin plugin = zubcal::Plugin::load(kind);
    const EEPROMLibraryAPIs apis = plugin.apis();
    DecodeRecords records{};
    const auto size = static_cast<uint32_t>(c.image.size());
    const zubcal::LogSilencer quiet;
    for (auto _ : state) {
        zubcal::bench::call_slot(apis, c.slot, c.image.data(), size, records);
        benchmark::DoNotOptimize(records);
    }
}

// Loading a fresh private instance and unloading it: what a host pays per
// image when it wants a clean page choice each time.
void BM_LoadUnload(benchmark::State &state, PluginKind kind) {
    for (auto _ : state) {
        const zubcal::Plugin plugin = zubcal::Plugin::load(kind);
        benchmark::DoNotOptimize(plugin.apis());
    }
}

// A full decode on an instance that stays loaded: in the OTP plug-in the
// page choice of the first decode holds for every later one.
void BM_FullDecodeLoaded(benchmark::State &state, PluginKind kind) {
    device_root();
    const std::vector<uint8_t> image = zubcal::bench::good_image(kind);
    const zubcal::Plugin plugin = zubcal::Plugin::load(kind);
    const EEPROMLibraryAPIs apis = plugin.apis();
    DecodeRecords records{};
    const zubcal::LogSilencer quiet;
    for (auto _ : state) {
        zubcal::bench::decode_all(apis, image.data(), static_cast<uint32_t>(image.size()), records);
        benchmark::DoNotOptimize(records);
    }
}

// The same with liblog's minimum priority above every line: each line is
// then refused before it is formatted. What a host pays when it wants the
// records and status words of a decode but not its log.
void BM_FullDecodeLoadedLogOff(benchmark::State &state, PluginKind kind) {
    device_root();
    const std::vector<uint8_t> image = zubcal::bench::good_image(kind);
    const zubcal::Plugin plugin = zubcal::Plugin::load(kind);
    const EEPROMLibraryAPIs apis = plugin.apis();
    DecodeRecords records{};
    const int previous = __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    for (auto _ : state) {
        zubcal::bench::decode_all(apis, image.data(), static_cast<uint32_t>(image.size()), records);
        benchmark::DoNotOptimize(records);
    }
    __android_log_set_minimum_priority(previous);
}

// A fresh state per decode without loading again: the plug-in's writable
// data written back from a copy taken after its first load. Checked first:
// an OTP instance that found no valid page must find page 0 again after the
// copy is written back.
void BM_FullDecodeRestoredState(benchmark::State &state, PluginKind kind, bool logOff) {
    device_root();
    const std::vector<uint8_t> image = zubcal::bench::good_image(kind);
    const zubcal::Plugin plugin = zubcal::Plugin::load(kind);
    const EEPROMLibraryAPIs apis = plugin.apis();
    const zubcal::PluginStateSnapshot fresh(reinterpret_cast<const void *>(apis.get_cal_status));
    DecodeRecords records{};
    const zubcal::LogSilencer quiet;
    std::vector<uint8_t> blank(image.size(), 0);
    zubcal::bench::decode_all(apis, blank.data(), static_cast<uint32_t>(blank.size()), records);
    fresh.restore();
    zubcal::bench::decode_all(apis, image.data(), static_cast<uint32_t>(image.size()), records);
    if (records.status.mnfStatus != OK || records.status.lsStatus != OK) {
        state.SkipWithError("the written-back state is not that of a fresh load");
        return;
    }
    const int previous =
        __android_log_set_minimum_priority(logOff ? ANDROID_LOG_SILENT : ANDROID_LOG_DEFAULT);
    for (auto _ : state) {
        fresh.restore();
        zubcal::bench::decode_all(apis, image.data(), static_cast<uint32_t>(image.size()), records);
        benchmark::DoNotOptimize(records);
    }
    __android_log_set_minimum_priority(previous);
    state.counters["state_bytes"] = static_cast<double>(fresh.bytes());
}

// A full decode on a fresh instance each time, loading not timed: the OTP
// plug-in searches its pages in every decode, as on each camera open.
void BM_FullDecodeFreshLoad(benchmark::State &state, PluginKind kind) {
    device_root();
    const std::vector<uint8_t> image = zubcal::bench::good_image(kind);
    DecodeRecords records{};
    const zubcal::LogSilencer quiet;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<zubcal::Plugin> plugin(zubcal::Plugin::load(kind));
        const EEPROMLibraryAPIs apis = plugin->apis();
        state.ResumeTiming();
        zubcal::bench::decode_all(apis, image.data(), static_cast<uint32_t>(image.size()), records);
        benchmark::DoNotOptimize(records);
        state.PauseTiming();
        plugin.reset();
        state.ResumeTiming();
    }
}

// The same decode's CRC calls and log lines alone.
void BM_RequiredWork(benchmark::State &state, PluginKind kind, RequiredWork::Part part) {
    device_root();
    const RequiredWork work = RequiredWork::of(kind, zubcal::bench::good_image(kind));
    const zubcal::LogSilencer quiet;
    for (auto _ : state) {
        work.run(part);
    }
    state.counters["crc_calls"] = static_cast<double>(work.crc_calls());
    state.counters["log_lines"] = static_cast<double>(work.log_lines());
}

// The log path alone: every line of the decode, with the same arguments,
// and no CRC computed.
void BM_LogPath(benchmark::State &state, PluginKind kind) {
    device_root();
    const RequiredWork work = RequiredWork::of(kind, zubcal::bench::good_image(kind));
    const zubcal::LogSilencer quiet;
    for (auto _ : state) {
        work.replay_all_lines();
    }
    state.counters["log_lines"] = static_cast<double>(work.log_lines());
}

constexpr PluginKind kDw = PluginKind::Dw9763S5k3l6;
constexpr PluginKind kOtp = PluginKind::S5k4h7Otp;

BENCHMARK_CAPTURE(BM_FullDecodeLoaded, dw, kDw);
BENCHMARK_CAPTURE(BM_FullDecodeLoaded, otp, kOtp);
BENCHMARK_CAPTURE(BM_FullDecodeLoadedLogOff, dw, kDw);
BENCHMARK_CAPTURE(BM_FullDecodeLoadedLogOff, otp, kOtp);
BENCHMARK_CAPTURE(BM_FullDecodeRestoredState, dw, kDw, false);
BENCHMARK_CAPTURE(BM_FullDecodeRestoredState, otp, kOtp, false);
BENCHMARK_CAPTURE(BM_FullDecodeRestoredState, dw_log_off, kDw, true);
BENCHMARK_CAPTURE(BM_FullDecodeRestoredState, otp_log_off, kOtp, true);
BENCHMARK_CAPTURE(BM_FullDecodeFreshLoad, dw, kDw);
BENCHMARK_CAPTURE(BM_FullDecodeFreshLoad, otp, kOtp);
BENCHMARK_CAPTURE(BM_RequiredWork, dw, kDw, RequiredWork::kAll);
BENCHMARK_CAPTURE(BM_RequiredWork, otp, kOtp, RequiredWork::kAll);
BENCHMARK_CAPTURE(BM_RequiredWork, dw_crc_calls, kDw, RequiredWork::kCrcCalls);
BENCHMARK_CAPTURE(BM_RequiredWork, otp_crc_calls, kOtp, RequiredWork::kCrcCalls);
BENCHMARK_CAPTURE(BM_LogPath, dw, kDw);
BENCHMARK_CAPTURE(BM_LogPath, otp, kOtp);
BENCHMARK_CAPTURE(BM_LoadUnload, dw, kDw);
BENCHMARK_CAPTURE(BM_LoadUnload, otp, kOtp);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    static std::vector<std::pair<PluginKind, std::vector<zubcal::bench::SlotCase>>> cases;
    for (PluginKind kind : {kDw, kOtp}) {
        cases.emplace_back(kind, zubcal::bench::slot_cases(kind));
    }
    for (const auto &[kind, list] : cases) {
        for (const auto &c : list) {
            const std::string name = "BM_Slot/" + std::string(zubcal::plugin_info(kind).shortName) +
                                     "/" + zubcal::bench::slot_name(c.slot) + "/" + c.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_Slot, kind, c);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
