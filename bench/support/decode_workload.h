// The workloads that the benchmarks and the instruction count measure: a
// full decode through a loaded plug-in, and the same decode's required work
// (its CRC tests and its log lines) issued alone.
#pragma once

#include <zub_cal/eeprom_library_apis.h>
#include <zub_cal_host/load/plugin.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "log_record.h"

namespace zubcal::bench {

// Every record a full decode fills.
struct DecodeRecords {
    MnfData mnf;
    AFData af;
    WBData wb;
    LSCData lsc;
    PDAFData pdaf;
    CalStatus status;
};

// The slots of the function table that a decode calls.
enum class Slot { Mnf, Af, Wb, Lsc, Pdaf, Status };

// "mnf", "af", "wb", "lsc", "pdaf", "status".
const char *slot_name(Slot slot);

// Calls one slot with the image (the status slot ignores it). Returns false,
// calling nothing, when the plug-in left the slot empty.
bool call_slot(const EEPROMLibraryAPIs &apis, Slot slot, const uint8_t *image, uint32_t size,
               DecodeRecords &records);

// A full decode: every decoder slot the plug-in filled, once each, in the
// order manufacturing, auto focus, white balance, lens shading, PDAF, then
// the status slot. The entry point is not part of it: the host calls that
// once per load, like loading itself.
void decode_all(const EEPROMLibraryAPIs &apis, const uint8_t *image, uint32_t size,
                DecodeRecords &records);

// Whether a full decode by `kind` left OK in every word that kind decodes:
// manufacturing, white balance and lens shading, and for dw auto focus and
// PDAF too.
bool decoded_whole(PluginKind kind, const CalStatus &status);

// A stretch of the image that one CRC call of a plug-in covers; its
// reference is the two bytes right behind it.
struct CrcBlock {
    uint32_t offset;
    uint32_t length;
};

// Every block that a decoder of `kind` may test, in the order a full decode
// reaches them.
std::vector<CrcBlock> crc_blocks(PluginKind kind);

// One decode's required work, in the order the decode did it.
class RequiredWork {
  public:
    enum Part : unsigned {
        kCrcCalls = 1,    // check_crc16 over the same blocks (each logs its own line)
        kOtherLines = 2,  // every other log line
        kAll = kCrcCalls | kOtherLines,
    };

    // Decodes `image` once through a fresh instance of the plug-in while
    // recording its log calls, and matches each CRC line to its block.
    // Throws std::runtime_error when a line cannot be replayed or a CRC line
    // matches no block.
    static RequiredWork of(PluginKind kind, std::span<const uint8_t> image);

    void run(Part part = kAll) const;
    // Every line of the decode, the CRC routine's included, issued as log
    // calls alone: the log path without any CRC computed.
    void replay_all_lines() const;

    size_t crc_calls() const { return crcCalls_; }
    size_t log_lines() const { return calls_.size(); }
    const std::vector<LogCall> &calls() const { return calls_; }

  private:
    struct Step {
        const uint8_t *block;  // a CRC call when not null, else a log line
        uint32_t length;
        uint32_t reference;
        size_t call;  // index into calls_
        LogReplayFn replay;
    };
    std::vector<uint8_t> image_;
    std::vector<LogCall> calls_;
    std::vector<Step> steps_;
    std::vector<LogReplayFn> lineReplays_;
    size_t crcCalls_ = 0;
};

// A private device root for the plug-ins' dump files, so that the
// manufacturing decoders write where they can: ZUB_CAL_SYSROOT points at a
// fresh folder holding the dump directory while alive, and the property
// file is unset (debug mode off).
class DeviceRoot {
  public:
    DeviceRoot();
    ~DeviceRoot();
    DeviceRoot(const DeviceRoot &) = delete;
    DeviceRoot &operator=(const DeviceRoot &) = delete;

  private:
    std::filesystem::path root_;
};

}  // namespace zubcal::bench
