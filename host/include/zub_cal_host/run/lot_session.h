// One lot run as every lot front end makes it (the tool's batch, its report
// on a lot, the Python package's batch): each input decoded to its row in a
// worker process, the row of an input that was not decoded (its problem, a
// crash, a time-out) made the same way in the calling process, a message no
// row can be read from taken as the row "worker returned no row", and each
// image's fingerprint for a lot history when asked for. What a front end
// keeps of a row (its text, its shading tables, the typed row) is its own
// part of the message.
#pragma once

#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/run/image_row.h>
#include <zub_cal_host/run/lot_inputs.h>
#include <zub_cal_host/run/lot_run.h>
#include <zub_cal_host/run/worker_pool.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal {

struct LotSession {
    DecodeOptions options;
    LotRunSetup setup;
    // Each row carries the SHA-256 and size of the bytes read (a lot
    // history's); a plain run does not pay for the hash.
    bool fingerprint = false;
    LotProgress progress;  // see run_lot
    WorkerPoll poll;       // see run_in_workers
};

// One input's row as the calling process takes it.
struct LotSessionRow {
    LotImage image;           // as the lot statistics see it
    std::string_view part;    // the front end's part, as its steps made it
    std::string_view sha256;  // lower-case hex; empty when not fingerprinted or not read
    std::optional<uint64_t> fileSize;
};

struct LotSessionSteps {
    // In a worker, given the decode a row is made from (not called for a
    // row without one); optional.
    DecodeSeen seen;
    // In a worker, or in the calling process for an input not decoded: the
    // front end's part of the row's message.
    std::function<std::string(const ImageRow &row)> part;
    // In the calling process, in input order: one input's row; whether the
    // image counts as OK (the progress counts those that do not), or none
    // when its part cannot be read, and the input is taken again as the row
    // "worker returned no row".
    std::function<std::optional<bool>(size_t input, const LotSessionRow &row)> take;
};

// Runs every input of `inputs` through `steps`; throws Error when the
// workers cannot be started, and passes what `take` or `poll` throws.
void run_lot_session(const std::vector<Input> &inputs, const LotSession &session,
                     const LotSessionSteps &steps);

}  // namespace zubcal
