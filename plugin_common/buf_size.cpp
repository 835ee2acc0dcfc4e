/*
 * Demands exact equality, so an image that is too long is refused too.
 */
#include "buf_size.h"

#include "cal_log.h"

bool is_buf_size_valid(uint32_t size, size_t expected) {
    if (size == expected) {
        return true;
    }
    ZUB_LOGE("Invalid buffer size %u. Expected %zu.", size, expected);
    return false;
}
