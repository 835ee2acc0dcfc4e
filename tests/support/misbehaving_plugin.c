/*
 * A plug-in that misbehaves on purpose, for the tests of how a plug-in is
 * contained (the run room's and the front ends'): its white-balance slot
 * aborts (crash.so, built with MISBEHAVE_CRASH) or never returns (hang.so).
 * Built for the tests only.
 * SIGABRT rather than SIGSEGV: the sanitizer builds catch SIGSEGV and turn
 * it into an exit status, but leave SIGABRT to kill the process.
 */
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <zub_cal/eeprom_library_apis.h>

static void misbehaving_format_wbdata(const uint8_t *image, uint32_t size, WBData *out) {
    (void)image;
    (void)size;
    (void)out;
#ifdef MISBEHAVE_CRASH
    abort();
#else
    for (;;) {
        pause();
    }
#endif
}

__attribute__((visibility("default"))) void GetEEPROMLibraryAPIs(EEPROMLibraryAPIs *apis) {
    apis->pluginWord1 = 1;
    apis->pluginWord2 = 0;
    apis->format_wbdata = misbehaving_format_wbdata;
}
