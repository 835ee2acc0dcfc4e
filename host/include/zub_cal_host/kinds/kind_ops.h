// Each plug-in kind's operations (kind.h), found by its kind: one entry per
// row of the kinds table, in the table's order.
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_ops.h>
#include <zub_cal_host/kinds/kind.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_ops.h>

#include <array>

namespace zubcal {

inline constexpr auto kKindOps = std::to_array<const KindOps *>({
    &kinds::dw9763_s5k3l6::kOps,
    &kinds::s5k4h7_otp::kOps,
});
static_assert(kKindOps.size() == kPluginKindCount, "kKindOps holds one record per kind");

// Each record sits at its kind's place and names that kind in every part.
// Over the records there are: a kind without one is the size assertion's
// to name, not a subscript out of bounds here.
constexpr bool kind_ops_in_order() {
    for (size_t i = 0; i < kKindOps.size(); ++i) {
        if (static_cast<size_t>(kKindOps[i]->image.kind) != i ||
            static_cast<size_t>(kKindOps[i]->check.kind) != i ||
            static_cast<size_t>(kKindOps[i]->log.kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(kind_ops_in_order(), "kKindOps lists each kind's operations in PluginKind's order");

constexpr const KindOps &kind_ops(PluginKind kind) { return *kKindOps[static_cast<size_t>(kind)]; }

}  // namespace zubcal
