// A decode read from a device's log, told as a short story for a person or
// as one JSON document.
#pragma once

#include <zub_cal_host/core/json.h>
#include <zub_cal_host/device_log/device_decode.h>

#include <string>

namespace zubcal {

// Several lines, each ending in a newline: the decode's head (plug-in,
// process, time), one line per decoder call with its outcome and values,
// then the explanations with their evidence.
std::string decode_story(const DeviceDecode &decode);

Json decode_document(const DeviceDecode &decode);

}  // namespace zubcal
