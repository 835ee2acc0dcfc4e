// libFuzzer target for one plug-in, compiled once per kind of the build's
// list with ZUB_CAL_FUZZ_PLUGIN set to the kind's short name: the plug-in's
// decoders and entry point on any input (plugin_fuzzer.h), checked by the
// kind's rules (kind_fuzzing.h).
#include <zub_cal_host/core/plugin_kinds.h>

#include <cstdlib>

#include "kind_fuzzing.h"

namespace {

zubcal::PluginKind fuzzed_kind() {
    const auto kind = zubcal::plugin_by_name(ZUB_CAL_FUZZ_PLUGIN);
    // A build whose list names a kind the host does not know is refused
    // here, before any input.
    if (!kind) std::abort();
    return *kind;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zubcal::fuzz::initialize_reporting();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static zubcal::fuzz::PluginFuzzer fuzzer(zubcal::fuzz::plugin_rules(fuzzed_kind()));
    fuzzer.run({data, size});
    return 0;
}
