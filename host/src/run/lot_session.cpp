/*
 * Runs a lot by giving run_lot steps that turn each row into a framed message and back. A worker
 * packs the row it decoded; an input with a problem, a crash or a timeout gets its row from the
 * error step, packed by the same session_message. The take step unpacks both kinds, so steps.take
 * sees one row shape whatever happened.
 */
#include <zub_cal_host/core/message_parts.h>
#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/lot_session.h>

#include <cstdint>

namespace zubcal {
namespace {

// A row's message: the image as the statistics see it, the front end's
// part, and the fingerprint (an empty SHA-256 and no size when there is
// none).
constexpr uint64_t kNoFileSize = UINT64_MAX;

std::string session_message(const ImageRow &row, const LotSessionSteps &steps) {
    const uint64_t size = row.fileSize.value_or(kNoFileSize);
    return framed(
        {encode_lot_image(row_lot_image(row)), steps.part(row), row.sha256, part_of(size)});
}

bool read_session_message(std::string_view message, LotSessionRow &row) {
    std::string_view parts[4];
    uint64_t size = 0;
    // The tests run left to right, so no part is read before unframe has succeeded. A false return
    // can leave row.image already written.
    if (!unframe(message, parts) || !decode_lot_image(parts[0], row.image) ||
        !value_of(parts[3], size)) {
        return false;
    }
    row.part = parts[1];
    row.sha256 = parts[2];
    row.fileSize = size == kNoFileSize ? std::nullopt : std::optional<uint64_t>(size);
    return true;
}

}  // namespace

void run_lot_session(const std::vector<Input> &inputs, const LotSession &session,
                     const LotSessionSteps &steps) {
    const auto error_message = [&](size_t input, const std::string &error) {
        const std::string &file = inputs[input].path;
        ImageRow row = batch_error_row(file, error);
        mark_no_image_size(row, file, session.options);
        return session_message(row, steps);
    };
    LotRunSteps run;
    run.work = [&](size_t input, BatchWorker &decoder) {
        return session_message(image_row(inputs[input].path, decoder, session.options, steps.seen,
                                         session.fingerprint),
                               steps);
    };
    run.errorMessage = error_message;
    run.take = [&](size_t input, std::string_view message) {
        LotSessionRow row;
        if (read_session_message(message, row)) {
            // An empty result refuses the row, which then falls through to the error row below;
            // false accepts it as a failed one.
            if (const std::optional<bool> ok = steps.take(input, row)) return *ok;
        }
        const std::string fallback = error_message(input, "worker returned no row");
        row = {};
        read_session_message(fallback, row);
        // A second refusal counts the input as failed.
        return steps.take(input, row).value_or(false);
    };
    run_lot(inputs, session.setup, run, session.progress, session.poll);
}

}  // namespace zubcal
