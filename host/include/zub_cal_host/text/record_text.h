// The five host records, the status record and a whole decode as readable
// text tables.
#pragma once

#include <zub_cal/cal_records.h>
#include <zub_cal/cal_status.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/log_capture.h>

#include <string>
#include <vector>

namespace zubcal {

std::string record_text(const MnfData &r);
std::string record_text(const WBData &r);
std::string record_text(const AFData &r);
// Per table: min, max, centre and the four corners of the 17x13 grid.
std::string record_text(const LSCData &r);
// Header, then per map: size, entries, min, max, mean.
std::string record_text(const PDAFData &r);
// Every word with its name and block.
std::string record_text(const CalStatus &r);

// One line per log line: priority letter, then "function:line message".
std::string log_text(const std::vector<LogLine> &lines);

struct DecodeTextOptions {
    bool logLines = false;   // the captured log
    bool dumpFiles = false;  // the files the plug-in wrote
};
// Every record, then the status report (and the log and dumps if asked).
std::string decode_text(const DecodeResult &result, const DecodeTextOptions &options = {});

}  // namespace zubcal
