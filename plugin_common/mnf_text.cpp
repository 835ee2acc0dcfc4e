/*
 * Formats one text field in place, then judges the outcome by the length vsnprintf says the whole
 * text needed, so a cut-off is noticed after the write.
 */
#include "mnf_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <zub_cal/cal_records.h>

#include "cal_log.h"

void mnf_text_fill(const char *func, int line, const char *failure, char *field, const char *format,
                   ...) {
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(field, MNF_FIELD_SIZE, format, args);
    va_end(args);
    // Compared unsigned, so an error result counts as too long.
    if (static_cast<unsigned>(length) >= MNF_FIELD_SIZE) {
        field[0] = '\0';
        ZUB_LOG_AS(ANDROID_LOG_ERROR, func, line, "%s", failure);
    }
}
