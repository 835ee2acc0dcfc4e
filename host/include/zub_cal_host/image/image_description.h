// Calibration images described in JSON, field by field, and built with the
// image builders.
//
// A description names the image kind and the fields a decoder reads (each
// kind composes its own, kinds/image_by_kind.h chooses it); every
// field not given is 0 (for an OTP page that is given, its flag is 0x40
// unless the description says otherwise). Unknown fields and values a field
// cannot hold are refused with the JSON pointer of the offending field
// ("/wb/golden/rOverG"). The format is documented with the samples in
// samples/README.md.
#pragma once

#include <zub_cal_host/core/json.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zubcal {

class DescriptionError : public std::runtime_error {
  public:
    DescriptionError(std::string pointer, const std::string &problem)
        : std::runtime_error((pointer.empty() ? std::string("/") : pointer) + ": " + problem),
          pointer_(std::move(pointer)) {}
    // JSON pointer of the offending field; empty for the document itself.
    const std::string &pointer() const { return pointer_; }

  private:
    std::string pointer_;
};

}  // namespace zubcal
