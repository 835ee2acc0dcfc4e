// A decode as Python holds it: the host's result and the name its image
// goes by, shared by the Image object and the records and arrays taken
// from it.
#pragma once

#include <zub_cal_host/load/decode.h>

#include <string>

namespace zubcal::python {

struct DecodedImage {
    std::string name;  // as the tool names the file; "-" for bytes
    DecodeResult result;
};

}  // namespace zubcal::python
