// Image-size test that every decoder runs before it reads the image.
#pragma once

#include <stddef.h>
#include <stdint.h>

// True when `size` equals `expected`; otherwise logs the size error under this
// routine's own name (whichever decoder asked) and returns false.
bool is_buf_size_valid(uint32_t size, size_t expected);
