// Running one command's work on an image in a child process, so that a
// plug-in that crashes or never returns costs that command one error line
// instead of taking zubcal down or stalling it.
#pragma once

#include <functional>
#include <string>

namespace zubcal::tool {

// What the work printed and its exit status. Output is collected and printed
// by the calling process, which alone owns standard output and standard
// error.
struct CommandOutput {
    std::string out;
    std::string err;
};

// Runs work(output) in a child process and returns its exit status, with
// what it collected printed here. An Error thrown by the work is one
// "zubcal: ..." line (about `imageName` when it names nothing else) and exit status 2, as in the
// calling process. A child that dies throws Error "IMAGE: the plug-in crashed: killed by signal 11
// (Segmentation fault)"; one still running after `timeoutSeconds` is killed
// and throws "IMAGE: the plug-in did not finish within 10 s". `imageName`
// is the image as messages name it.
int run_isolated(const std::string &imageName, double timeoutSeconds,
                 const std::function<int(CommandOutput &)> &work);

}  // namespace zubcal::tool
