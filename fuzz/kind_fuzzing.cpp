/*
 * Forwards a plug-in kind to the seed images and rules of its own namespace, through one table of
 * function pointers indexed by the kind's number.
 */
#include "kind_fuzzing.h"

#include <array>

namespace zubcal::fuzz {
namespace {

struct KindFuzzing {
    Images (*seedImages)();
    PluginRules &(*rules)();
};

// Each kind's, in the kinds table's order.
constexpr auto kKindFuzzing = std::to_array<KindFuzzing>({
    {dw9763_s5k3l6::seed_images, dw9763_s5k3l6::rules},
    {s5k4h7_otp::seed_images, s5k4h7_otp::rules},
});
// to_array takes its length from the list, so a kind without an entry stops the build here.
static_assert(kKindFuzzing.size() == kPluginKindCount,
              "a kind's seed images and rules (kinds/FOLDER.cpp)");

}  // namespace

Images seed_images(PluginKind kind) { return kKindFuzzing[static_cast<size_t>(kind)].seedImages(); }

PluginRules &plugin_rules(PluginKind kind) {
    return kKindFuzzing[static_cast<size_t>(kind)].rules();
}

}  // namespace zubcal::fuzz
