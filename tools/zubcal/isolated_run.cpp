#include "isolated_run.h"

#include <unistd.h>
#include <zub_cal_host/core/message_parts.h>
#include <zub_cal_host/run/owned_folder.h>
#include <zub_cal_host/run/plugin_failures.h>
#include <zub_cal_host/run/worker_pool.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "commands.h"

namespace zubcal::tool {
namespace {

// The child's answer: its exit status, its standard output, its standard
// error.
std::string encode(int32_t exitCode, const CommandOutput &output) {
    // The order is a contract with run_isolated, which reads parts 0, 1 and 2 back as status, out
    // and err.
    return framed({part_of(exitCode), output.out, output.err});
}

}  // namespace

int run_isolated(const std::string &imageName, double timeoutSeconds,
                 const std::function<int(CommandOutput &)> &work) {
    const ChildTempDir temp;
    WorkerOutcome result;
    run_in_workers(
        1, 1,
        [&]() -> WorkFn {
            ::setenv("TMPDIR", temp.path().c_str(), 1);
            return [&](size_t) {
                CommandOutput output;
                int exitCode = kExitOk;
                try {
                    exitCode = work(output);
                } catch (const Error &e) {
                    output.err += std::string("zubcal: ") + e.about(imageName).what() + '\n';
                    exitCode = kExitUsage;
                } catch (const std::exception &e) {
                    output.err += "zubcal: " + imageName + ": " + e.what() + '\n';
                    exitCode = kExitUsage;
                }
                return encode(exitCode, output);
            };
        },
        [&](size_t, WorkerOutcome outcome) { result = std::move(outcome); }, timeoutSeconds);
    if (result.timedOut) {
        throw plugin_timed_out(imageName, timeoutSeconds);
    }
    if (result.crashed) {
        throw plugin_crashed(imageName, result.why);
    }
    std::string_view parts[3];
    int32_t exitCode = kExitOk;
    if (!unframe(result.output, parts) || !value_of(parts[0], exitCode)) {
        throw Error(imageName, "the decode ended without an answer");
    }
    std::cout << parts[1];
    std::cout.flush();
    std::cerr << parts[2];
    return exitCode;
}

}  // namespace zubcal::tool
