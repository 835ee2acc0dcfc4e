/*
 * The function table a plug-in fills for its host, and the one export.
 *
 * The host loads a plug-in, looks up GetEEPROMLibraryAPIs by that plain name
 * and calls it with a table of at least 80 bytes that the host owns. The
 * plug-in writes bytes 4-11 and its slots and leaves every other byte as the
 * host left it (some slots are stored as null; see the fields). Pointers are
 * 64 bits, words little endian.
 */
#ifndef ZUB_CAL_EEPROM_LIBRARY_APIS_H
#define ZUB_CAL_EEPROM_LIBRARY_APIS_H

#include <stdint.h>

#include "cal_records.h"
#include "cal_status.h"
#include "zub_cal_assert.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A decoder takes the whole raw image (never a block), its size and the
 * record to fill. It returns nothing: the outcome is its status word.
 */
typedef void (*FormatLscFn)(const uint8_t *image, uint32_t size, LSCData *out);
typedef void (*FormatWbDataFn)(const uint8_t *image, uint32_t size, WBData *out);
typedef void (*FormatAfcFn)(const uint8_t *image, uint32_t size, AFData *out);
typedef void (*FormatPdafFn)(const uint8_t *image, uint32_t size, PDAFData *out);
typedef void (*FormatMnfDataFn)(const uint8_t *image, uint32_t size, MnfData *out);
/* Copies the plug-in's status record to the host and logs the factory line. */
typedef void (*GetCalStatusFn)(CalStatus *out);

typedef struct EEPROMLibraryAPIs {
    uint32_t hostWord0;              /* bytes 0-3: the host's, never touched */
    uint32_t pluginWord1;            /* bytes 4-7: the plug-in writes 1 */
    uint32_t pluginWord2;            /* bytes 8-11: the plug-in writes 0 */
    uint32_t hostWord3;              /* bytes 12-15: the host's, never touched */
    FormatLscFn format_lsc;          /* bytes 16-23 */
    FormatWbDataFn format_wbdata;    /* bytes 24-31 */
    FormatAfcFn format_afc;          /* bytes 32-39: null in the OTP plug-in */
    void *hostSlot5;                 /* bytes 40-47: the host's, never touched */
    void *hostSlot6;                 /* bytes 48-55: the host's; the OTP plug-in nulls it */
    FormatPdafFn format_pdaf;        /* bytes 56-63: the OTP plug-in leaves it alone */
    FormatMnfDataFn format_mnf_data; /* bytes 64-71 */
    GetCalStatusFn get_cal_status;   /* bytes 72-79 */
} EEPROMLibraryAPIs;

ZUB_CAL_STATIC_ASSERT(pointer_is_64_bit, sizeof(void *) == 8);
ZUB_CAL_STATIC_ASSERT(eeprom_library_apis_size, sizeof(EEPROMLibraryAPIs) == 80);

/* The name the host looks up, and the type of what it finds. */
#define ZUB_CAL_ENTRY_SYMBOL "GetEEPROMLibraryAPIs"
typedef void (*GetEEPROMLibraryAPIsFn)(EEPROMLibraryAPIs *apis);

/* Reads the debug property and fills the table. The library's only export. */
void GetEEPROMLibraryAPIs(EEPROMLibraryAPIs *apis);

#ifdef __cplusplus
}
#endif

#endif /* ZUB_CAL_EEPROM_LIBRARY_APIS_H */
