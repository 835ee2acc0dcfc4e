// The routines of the S5K4H7 OTP plug-in that its function table names.
#pragma once

#include <zub_cal/eeprom_library_apis.h>

void s5k4h7_otp_format_mnf_data(const uint8_t *image, uint32_t size, MnfData *out);
void s5k4h7_otp_format_wbdata(const uint8_t *image, uint32_t size, WBData *out);
void s5k4h7_otp_format_lsc(const uint8_t *image, uint32_t size, LSCData *out);
void s5k4h7_otp_get_cal_status(CalStatus *out);

// Writes the whole image to "/data/vendor/camera/zub_s5k4h7_otp_cali_dump.bin".
void s5k4h7_eeprom_dump_bin(const uint8_t *image);
