// A batch as Python holds it: the inputs, the lot statistics and their
// summary (which views the statistics' own lists), and the typed rows the
// workers made, in input order; the frame and the CSV text are made from
// them.
#pragma once

#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/lot/lot_summary.h>
#include <zub_cal_host/run/image_row.h>
#include <zub_cal_host/run/lot_inputs.h>

#include <memory>
#include <string>
#include <vector>

namespace zubcal::python {

struct LotResult {
    std::vector<Input> inputs;
    LotStats stats;
    LotSummary summary;          // as the tool has it: its text and JSON are the tool's
    std::vector<ImageRow> rows;  // one per input, in input order
    // The summary's kinds and outliers with every 3-sigma outlier counted,
    // from the rows: what the typed statistics give.
    std::vector<LotKindSummary> kinds;
    LotOutlierCounts outliers;
};

// An empty lot whose statistics name their images by the lot's inputs.
std::shared_ptr<LotResult> new_lot_result();
// Takes the summary of the lot's statistics, once every row is added, and
// counts its 3-sigma outliers from the rows.
void summarize(LotResult &lot);

}  // namespace zubcal::python
