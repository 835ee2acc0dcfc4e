// The same layout checks, compiled as C++.
#include "record_layout_check.c"
