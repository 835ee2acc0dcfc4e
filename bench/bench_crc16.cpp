// check_crc16 alone, over each block length the plug-ins test, its info line
// sent to a discarded sink.
#include <benchmark/benchmark.h>
#include <zub_cal_host/load/log_capture.h>

#include <cstdint>
#include <random>
#include <vector>

#include "crc16.h"

namespace {

void BM_CheckCrc16(benchmark::State &state) {
    const auto length = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> block(length);
    std::mt19937 rng(length);
    for (auto &b : block) {
        b = static_cast<uint8_t>(rng());
    }
    const zubcal::LogSilencer quiet;
    for (auto _ : state) {
        benchmark::DoNotOptimize(check_crc16(block.data(), length, 0x1234));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

// The blocks of both plug-ins: manufacturing, auto focus, white balance,
// lens shading, PDAF gain map and DCC of the EEPROM; the OTP information
// page, its white-balance block and the lens-shading page.
BENCHMARK(BM_CheckCrc16)
    ->Arg(37)
    ->Arg(24)
    ->Arg(43)
    ->Arg(1768)
    ->Arg(893)
    ->Arg(102)
    ->Arg(31)
    ->Arg(57)
    ->Arg(1769);

}  // namespace
