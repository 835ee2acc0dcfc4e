// The routines of the DW9763/S5K3L6 plug-in that its function table names.
#pragma once

#include <zub_cal/eeprom_library_apis.h>

void zub_dw9763_s5k3l6_format_mnf_data(const uint8_t *image, uint32_t size, MnfData *out);
void zub_dw9763_s5k3l6_format_afc(const uint8_t *image, uint32_t size, AFData *out);
void zub_dw9763_s5k3l6_format_wbdata(const uint8_t *image, uint32_t size, WBData *out);
void zub_dw9763_s5k3l6_format_lsc(const uint8_t *image, uint32_t size, LSCData *out);
void zub_dw9763_s5k3l6_format_pdaf(const uint8_t *image, uint32_t size, PDAFData *out);
void zub_dw9763_s5k3l6_get_cal_status(CalStatus *out);

// Writes `length` bytes from `data` to "/data/vendor/camera/" + `name`, mode 0644.
void zub_dw9763_s5k3l6_eeprom_dump_bin(const char *name, uint32_t length, const uint8_t *data);
