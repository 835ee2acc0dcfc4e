#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/lot_run.h>
#include <zub_cal_host/run/worker_pool.h>

#include <memory>
#include <optional>

namespace zubcal {

void run_lot(const std::vector<Input> &inputs, const LotRunSetup &setup, const LotRunSteps &steps,
             const LotProgress &progress, const WorkerPoll &poll) {
    // The workers get the inputs that may be images; files[k] is
    // inputs[inputOf[k]].
    std::vector<size_t> inputOf;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].problem.empty()) inputOf.push_back(i);
    }
    // Messages come back in the order the workers end; they are handed on
    // in the order of the inputs, the early ones held until then.
    std::vector<std::optional<std::string>> pending(inputs.size());
    size_t nextToTake = 0, finished = 0, failed = 0;
    const auto arrive = [&](size_t input, std::string message) {
        pending[input].emplace(std::move(message));
        while (nextToTake < inputs.size() && pending[nextToTake]) {
            const std::string ready = std::move(*pending[nextToTake]);
            pending[nextToTake].reset();
            failed += steps.take(nextToTake, ready) ? 0 : 1;
            ++nextToTake;
        }
        ++finished;
        if (progress) progress(finished, failed);
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].problem.empty()) {
            arrive(i, steps.errorMessage(i, inputs[i].problem));
        }
    }
    // No run folder and no workers for a run with nothing to decode.
    if (!inputOf.empty()) {
        const RunFolder runFolder;
        run_in_workers(
            inputOf.size(), setup.jobs,
            [&]() -> WorkFn {
                auto decoder = std::make_shared<BatchWorker>(setup.renewal, runFolder.path());
                return [&, decoder](size_t k) { return steps.work(inputOf[k], *decoder); };
            },
            [&](size_t k, WorkerOutcome outcome) {
                const size_t input = inputOf[k];
                if (outcome.timedOut) {
                    arrive(input, steps.errorMessage(input, "decode " + outcome.why));
                } else if (outcome.crashed) {
                    arrive(input, steps.errorMessage(input, "decode crashed: " + outcome.why));
                } else {
                    arrive(input, std::move(outcome.output));
                }
            },
            setup.timeoutSeconds, poll);
    }
    if (progress) progress(finished, failed);
}

}  // namespace zubcal
