// The report on a lot (zubcal report on a folder or many images): every
// image decoded through the lot session, the lot's figures, pictures and
// failures as they come, the images that get a sheet chosen, their sheets
// made in workers, and the page written piece by piece.
#pragma once

#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/run/lot_inputs.h>
#include <zub_cal_host/run/lot_run.h>
#include <zub_cal_host/run/lot_session.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::report {

struct LotReportRun {
    std::vector<std::string> named;  // the inputs as given, for the title
    DecodeOptions options;
    LotRunSetup setup;
    size_t sheets = 10;        // at most this many image sheets
    bool fingerprint = false;  // rows with their fingerprint (a lot history's)
    LotProgress progress;
    std::string versionNote;  // the page's note of what made it (HTML)
};

// The lot once its page is written. The summary views the lot's own
// figures: it is valid during LotReportSteps::done alone.
struct LotReportDone {
    const LotSummary &stats;
    uint64_t images = 0;
    uint64_t allOk = 0;
    size_t sheets = 0;
};

struct LotReportSteps {
    // The page, piece by piece, in order.
    std::function<void(std::string_view html)> write;
    // Each input's row, in input order (a history's import); optional.
    std::function<void(size_t input, const LotSessionRow &row)> taken;
    // Once every image is decoded, before the sheets; optional.
    std::function<void()> decoded;
    // Once the whole page is written.
    std::function<void(const LotReportDone &)> done;
};

// Decodes `inputs` and writes the lot page through `steps`; throws Error
// when the workers cannot be started.
void write_lot_report(const std::vector<Input> &inputs, const LotReportRun &run,
                      const LotReportSteps &steps);

// What the decode saw that the choice of sheets needs: the first failing
// images and their inputs, how many failed in all, and the first decoded
// image of each plug-in.
struct LotSeen {
    size_t maxSheets = 10;
    std::vector<LotImage> failures;
    std::vector<size_t> failureInputs;
    uint64_t failureCount = 0;
    std::map<std::string, size_t> firstOfPlugin;
};

// The inputs that get a sheet, in order: a sample of every kind of failure
// of every plug-in first, then one image of each plug-in not shown yet,
// then the outliers, then more failing images, at most maxSheets; and how
// many images want one.
struct SheetChoice {
    std::vector<size_t> chosen;
    size_t wanted = 0;
};
SheetChoice choose_sheets(const LotSummary &stats, const std::vector<Input> &inputs,
                          const LotSeen &seen);

// The local date and time of the run, to the second, with its offset.
std::string run_time_text();

}  // namespace zubcal::report
