/*
 * Compile-only check of the interface shared with the HAL: every binding
 * byte offset of the function table, the status record and the five host
 * records. Compiled as C99 and, through record_layout_check.cpp, as C++, so
 * the headers are proven to describe the same layout in both languages.
 */
#include <stddef.h>
#include <zub_cal/eeprom_library_apis.h>

/* Pastes its arguments into the assertion's name, such as CalStatus_wbStatus_at_4, so a failed
   build names the member. Pasting needs single tokens: the offset must be a plain number, not an
   expression. */
#define CHECK_MEMBER_AT(type, member, offset) \
    ZUB_CAL_STATIC_ASSERT(type##_##member##_at_##offset, offsetof(type, member) == (offset))

/* Four words fill bytes 0 to 15 and the slots follow 8 bytes apart, so these checks hold only
   where pointers have 64 bits. */
CHECK_MEMBER_AT(EEPROMLibraryAPIs, hostWord0, 0);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, pluginWord1, 4);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, pluginWord2, 8);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, hostWord3, 12);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, format_lsc, 16);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, format_wbdata, 24);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, format_afc, 32);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, hostSlot5, 40);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, hostSlot6, 48);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, format_pdaf, 56);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, format_mnf_data, 64);
CHECK_MEMBER_AT(EEPROMLibraryAPIs, get_cal_status, 72);

/* The words lie 4 bytes apart, so the enum type has to occupy 4 bytes in both languages. */
CHECK_MEMBER_AT(CalStatus, mnfStatus, 0);
CHECK_MEMBER_AT(CalStatus, wbStatus, 4);
CHECK_MEMBER_AT(CalStatus, afStatus, 8);
CHECK_MEMBER_AT(CalStatus, lsStatus, 12);
CHECK_MEMBER_AT(CalStatus, pdafStatus, 16);
CHECK_MEMBER_AT(CalStatus, dualStatus, 20);
CHECK_MEMBER_AT(CalStatus, oisStatus, 24);
CHECK_MEMBER_AT(CalStatus, stereoCalStatus, 28);

/* Each text field starts 40 bytes after the one before, which is the room a formatted text and its
   NUL have. */
CHECK_MEMBER_AT(MnfData, integrator, 0);
CHECK_MEMBER_AT(MnfData, serialNumber, 40);
CHECK_MEMBER_AT(MnfData, reserved, 80);
CHECK_MEMBER_AT(MnfData, tableRevision, 120);
CHECK_MEMBER_AT(MnfData, partNumber, 160);
CHECK_MEMBER_AT(MnfData, actuatorId, 200);
CHECK_MEMBER_AT(MnfData, lensId, 240);
CHECK_MEMBER_AT(MnfData, factoryId, 280);
CHECK_MEMBER_AT(MnfData, manufactureLine, 320);
CHECK_MEMBER_AT(MnfData, manufactureDate, 360);

/* The two positions are 2 bytes apart, and reserved0 has to span the 124 bytes from 8 up to 132. */
CHECK_MEMBER_AT(AFData, dataValid, 0);
CHECK_MEMBER_AT(AFData, macroPos, 4);
CHECK_MEMBER_AT(AFData, infPos, 6);
CHECK_MEMBER_AT(AFData, reserved0, 8);
CHECK_MEMBER_AT(AFData, presetValue1, 132);
CHECK_MEMBER_AT(AFData, presetValue2, 136);
CHECK_MEMBER_AT(AFData, reserved1, 140);

CHECK_MEMBER_AT(WBData, dataValid, 0);
CHECK_MEMBER_AT(WBData, presetCode, 4);
CHECK_MEMBER_AT(WBData, rOverG, 8);
CHECK_MEMBER_AT(WBData, bOverG, 12);
CHECK_MEMBER_AT(WBData, grOverGb, 16);
CHECK_MEMBER_AT(WBData, reserved, 20);

/* reserved0 fills bytes 10 and 11, so that the float tables start at 12, a multiple of 4. */
CHECK_MEMBER_AT(LSCData, dataValid, 0);
CHECK_MEMBER_AT(LSCData, presetCode, 4);
CHECK_MEMBER_AT(LSCData, tableSize, 8);
CHECK_MEMBER_AT(LSCData, reserved0, 10);
CHECK_MEMBER_AT(LSCData, gainTables, 12);
/* One table is 221 floats of 4 bytes, 884 in all: 12 + 884 = 896, then 1780 and 2664. These are
   written out because the macro above cannot paste a subscripted member into a name. */
ZUB_CAL_STATIC_ASSERT(LSCData_table_1_at_896,
                      offsetof(LSCData, gainTables) + 1 * sizeof(float[LSC_TABLE_ENTRIES]) == 896);
ZUB_CAL_STATIC_ASSERT(LSCData_table_2_at_1780,
                      offsetof(LSCData, gainTables) + 2 * sizeof(float[LSC_TABLE_ENTRIES]) == 1780);
ZUB_CAL_STATIC_ASSERT(LSCData_table_3_at_2664,
                      offsetof(LSCData, gainTables) + 3 * sizeof(float[LSC_TABLE_ENTRIES]) == 2664);
/* The end of the fourth table: 12 + 4 * 884 = 3548. */
CHECK_MEMBER_AT(LSCData, reserved1, 3548);

/* The gain maps have 950 bytes each, 25 * 19 values of 2 bytes, so 10 + 950 = 960 and 960 + 950 =
   1910. The DCC map has 400 bytes, or 200 values. */
CHECK_MEMBER_AT(PDAFData, dataValid, 0);
CHECK_MEMBER_AT(PDAFData, version, 4);
CHECK_MEMBER_AT(PDAFData, mapWidth, 6);
CHECK_MEMBER_AT(PDAFData, mapHeight, 8);
CHECK_MEMBER_AT(PDAFData, leftGainMap, 10);
CHECK_MEMBER_AT(PDAFData, rightGainMap, 960);
CHECK_MEMBER_AT(PDAFData, reserved0, 1910);
CHECK_MEMBER_AT(PDAFData, dccMap, 2860);
CHECK_MEMBER_AT(PDAFData, reserved1, 3260);
CHECK_MEMBER_AT(PDAFData, dccFactor, 3262);
CHECK_MEMBER_AT(PDAFData, dccWidth, 3264);
CHECK_MEMBER_AT(PDAFData, dccHeight, 3266);
CHECK_MEMBER_AT(PDAFData, reserved2, 3268);

/* A translation unit must declare something in ISO C. */
int zub_cal_record_layout_checked(void) { return 1; }
