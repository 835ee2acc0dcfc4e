/*
 * The five host records that the decoders fill.
 *
 * The host owns every record and passes a pointer to it; the plug-in writes
 * only the bytes named here. Multi-byte fields are in the host's native
 * little-endian order, floats are IEEE-754 single precision. Every byte that
 * no decoder writes is a named reserved member so that the layout has no
 * hidden padding.
 */
#ifndef ZUB_CAL_CAL_RECORDS_H
#define ZUB_CAL_CAL_RECORDS_H

#include <stdint.h>

#include "zub_cal_assert.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Manufacturing information: ten NUL-terminated texts of at most 39 characters. */
#define MNF_FIELD_SIZE 40

typedef struct MnfData {
    char integrator[MNF_FIELD_SIZE];      /* byte 0: module integrator's name */
    char serialNumber[MNF_FIELD_SIZE];    /* byte 40: lower-case hexadecimal */
    char reserved[MNF_FIELD_SIZE];        /* byte 80: never written */
    char tableRevision[MNF_FIELD_SIZE];   /* byte 120: "0x%x" */
    char partNumber[MNF_FIELD_SIZE];      /* byte 160: "SC" and eight characters */
    char actuatorId[MNF_FIELD_SIZE];      /* byte 200: actuator's name */
    char lensId[MNF_FIELD_SIZE];          /* byte 240: lens's name */
    char factoryId[MNF_FIELD_SIZE];       /* byte 280: two characters */
    char manufactureLine[MNF_FIELD_SIZE]; /* byte 320: decimal */
    char manufactureDate[MNF_FIELD_SIZE]; /* byte 360: "20y/m/d" */
} MnfData;

/* Auto focus: actuator codes (0-1023) for infinity and macro focus. */
typedef struct AFData {
    int32_t dataValid;            /* byte 0: 1 after a successful decode */
    uint16_t macroPos;            /* byte 4: macro position */
    uint16_t infPos;              /* byte 6: infinity position */
    uint8_t reserved0[132 - 8];   /* bytes 8-131: never written */
    float presetValue1;           /* byte 132: 0.35 */
    float presetValue2;           /* byte 136: -0.3 */
    uint8_t reserved1[156 - 140]; /* bytes 140-155: never written */
} AFData;

/* White balance: unit-to-golden quotients. */
typedef struct WBData {
    int32_t dataValid;         /* byte 0: 1 after a successful decode */
    int32_t presetCode;        /* byte 4: 3 in every filled record */
    float rOverG;              /* byte 8: unit R/G / golden R/G */
    float bOverG;              /* byte 12: unit B/G / golden B/G */
    float grOverGb;            /* byte 16: unit Gr/Gb / golden Gr/Gb */
    uint8_t reserved[40 - 20]; /* bytes 20-39: never written */
} WBData;

/* Lens shading: four gain tables of 221 entries. */
#define LSC_TABLE_COUNT 4
#define LSC_TABLE_ENTRIES 221

typedef struct LSCData {
    int32_t dataValid;                                    /* byte 0 */
    int32_t presetCode;                                   /* byte 4: 3 */
    uint16_t tableSize;                                   /* byte 8: 221 */
    uint8_t reserved0[12 - 10];                           /* bytes 10-11: never written */
    float gainTables[LSC_TABLE_COUNT][LSC_TABLE_ENTRIES]; /* byte 12; table k at 12 + 884k */
    uint8_t reserved1[3568 - 3548];                       /* bytes 3548-3567: never written */
} LSCData;

/* PDAF: left and right gain maps and the DCC map, entries in image order. */
#define PDAF_GAIN_MAP_CAPACITY 475 /* 25 x 19 */
#define PDAF_DCC_MAP_CAPACITY 200

typedef struct PDAFData {
    int32_t dataValid;                             /* byte 0: written last */
    uint16_t version;                              /* byte 4 */
    uint16_t mapWidth;                             /* byte 6 */
    uint16_t mapHeight;                            /* byte 8 */
    uint16_t leftGainMap[PDAF_GAIN_MAP_CAPACITY];  /* bytes 10-959 */
    uint16_t rightGainMap[PDAF_GAIN_MAP_CAPACITY]; /* bytes 960-1909 */
    uint8_t reserved0[2860 - 1910];                /* bytes 1910-2859: never written */
    uint16_t dccMap[PDAF_DCC_MAP_CAPACITY];        /* bytes 2860-3259 */
    uint8_t reserved1[3262 - 3260];                /* bytes 3260-3261: never written */
    uint16_t dccFactor;                            /* byte 3262 */
    uint16_t dccWidth;                             /* byte 3264 */
    uint16_t dccHeight;                            /* byte 3266 */
    uint8_t reserved2[5168 - 3268];                /* bytes 3268-5167: never written */
} PDAFData;

ZUB_CAL_STATIC_ASSERT(mnf_data_size, sizeof(MnfData) == 400);
ZUB_CAL_STATIC_ASSERT(af_data_size, sizeof(AFData) == 156);
ZUB_CAL_STATIC_ASSERT(wb_data_size, sizeof(WBData) == 40);
ZUB_CAL_STATIC_ASSERT(lsc_data_size, sizeof(LSCData) == 3568);
ZUB_CAL_STATIC_ASSERT(pdaf_data_size, sizeof(PDAFData) == 5168);
ZUB_CAL_STATIC_ASSERT(float_is_single, sizeof(float) == 4);

#ifdef __cplusplus
}
#endif

#endif /* ZUB_CAL_CAL_RECORDS_H */
