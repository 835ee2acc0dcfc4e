#include "isolated_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "worker_pool.h"

namespace zubcal::tool {
namespace {

// The child's answer: exit status, length of the standard output text, then
// both texts.
struct Header {
    int32_t exitCode;
    uint64_t outLength;
} __attribute__((packed));

std::string encode(int exitCode, const CommandOutput &output) {
    const Header header{exitCode, output.out.size()};
    std::string frame(reinterpret_cast<const char *>(&header), sizeof header);
    return frame + output.out + output.err;
}

// A temporary folder for the child's own temporary files (its device root,
// a plug-in's private copy), removed here however the child ended: a child
// that crashed or was killed cannot clean up after itself.
class ChildTempDir {
  public:
    ChildTempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zubcal_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            throw ToolError(std::string("cannot create a temporary folder: ") +
                            std::strerror(errno));
        }
        path_ = tmpl;
    }
    ~ChildTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ChildTempDir(const ChildTempDir &) = delete;
    ChildTempDir &operator=(const ChildTempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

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
                } catch (const ToolError &e) {
                    output.err += std::string("zubcal: ") + e.what() + '\n';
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
        throw ToolError(imageName + ": the plug-in did not finish within " +
                        seconds_text(timeoutSeconds));
    }
    if (result.crashed) {
        throw ToolError(imageName + ": the plug-in crashed: " + result.why);
    }
    Header header{};
    if (result.output.size() < sizeof header) {
        throw ToolError(imageName + ": the decode ended without an answer");
    }
    std::memcpy(&header, result.output.data(), sizeof header);
    const std::string_view rest = std::string_view(result.output).substr(sizeof header);
    const std::string_view out = rest.substr(0, header.outLength);
    const std::string_view err = rest.substr(std::min<size_t>(header.outLength, rest.size()));
    std::cout << out;
    std::cout.flush();
    std::cerr << err;
    return header.exitCode;
}

}  // namespace zubcal::tool
