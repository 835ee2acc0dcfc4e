// An image's sheet made in a worker process: decoded by the worker's fresh
// plug-in and read by the image check as that plug-in reads it, for the
// report on one image, two, or a lot.
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/lot_inputs.h>
#include <zub_cal_host/run/lot_run.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zubcal::report {

// One image decoded for its sheet, and whether every block of it is OK.
struct Decoded {
    SheetInput sheet;
    bool ok = false;
};

// Decodes `file` (`given`: the image already read, from standard input)
// for its sheet under `anchor`; a failure is the sheet's error.
Decoded decode_for_sheet(const std::string &file, const std::string &anchor, BatchWorker &decoder,
                         const DecodeOptions &options, std::span<const uint8_t> given = {});

// What the image holds, as its sheet's image check read it.
ImageValues stored_of(const SheetInput &sheet);

// Renders each input's sheet in worker processes, each image decoded
// afresh; returns them in input order. An input with a problem, or whose
// decode crashes or hangs, has a page from failed().
std::vector<std::string> render_in_workers(
    const std::vector<Input> &inputs, const LotRunSetup &setup,
    const std::function<std::string(size_t, BatchWorker &)> &render,
    const std::function<std::string(size_t, const std::string &)> &failed);

}  // namespace zubcal::report
