/*
 * Calibration status shared between a plug-in and its host.
 *
 * All values are little endian, as the host stores them natively.
 * Each plug-in keeps one status record; the host copies it out through the
 * get_cal_status slot of the function table.
 */
#ifndef ZUB_CAL_CAL_STATUS_H
#define ZUB_CAL_CAL_STATUS_H

#include <stdint.h>

#include "zub_cal_assert.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Outcome of the latest decode of one block. Stored as a signed 32-bit word. */
typedef enum CalStatusCode {
    NOT_AVAILABLE = -1, /* no decoder has written the word since load */
    OK = 0,             /* the latest decode succeeded */
    CRC_FAILURE = 1,    /* CRC mismatch, or no valid page holds the block */
    LIMIT_FAILURE = 2,  /* decoded values outside their allowed range */
    UNKNOWN_FAILURE = 3 /* wrong image size, or table dimensions out of range */
} CalStatusCode;

#define CAL_STATUS_CODE_COUNT 5
#define CAL_STATUS_WORD_COUNT 8

/* Eight status words, 32 bytes, no gaps. Values are CalStatusCode. */
typedef struct CalStatus {
    int32_t mnfStatus;       /* byte 0: manufacturing information */
    int32_t wbStatus;        /* byte 4: white balance */
    int32_t afStatus;        /* byte 8: auto focus */
    int32_t lsStatus;        /* byte 12: lens shading */
    int32_t pdafStatus;      /* byte 16: PDAF */
    int32_t dualStatus;      /* byte 20: written by no decoder */
    int32_t oisStatus;       /* byte 24: written by no decoder */
    int32_t stereoCalStatus; /* byte 28: written by no decoder */
} CalStatus;

ZUB_CAL_STATIC_ASSERT(cal_status_code_size, sizeof(CalStatusCode) == 4);
ZUB_CAL_STATIC_ASSERT(cal_status_size, sizeof(CalStatus) == 32);

#ifdef __cplusplus
}
#endif

#endif /* ZUB_CAL_CAL_STATUS_H */
