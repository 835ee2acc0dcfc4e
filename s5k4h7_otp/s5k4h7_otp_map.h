// Map of the S5K4H7 OTP image.
#pragma once

#include <stdint.h>

constexpr uint32_t kOtpImageSize = 6027;
