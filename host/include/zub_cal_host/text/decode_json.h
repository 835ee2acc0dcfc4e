// A decode's result as JSON, for the tool's decode output.
#pragma once

#include <zub_cal_host/core/json.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/log_capture.h>

namespace zubcal {

// The whole result as JSON: plug-in, records, status names, log lines, dumps.
Json decode_json(const DecodeResult &result);
Json log_line_json(const LogLine &line);

}  // namespace zubcal
