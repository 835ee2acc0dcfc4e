// The inputs of a lot command (batch, report): folders walked, every entry
// judged from its metadata, and the number of workers to decode them with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zubcal::tool {

// One input of the run: a file for the workers, or what is wrong with it.
struct Input {
    std::string path;     // as the file system has it: bytes
    std::string problem;  // empty: decode it
};

// Folders expand to every file below them, sorted; anything else is taken
// as a file (a missing one becomes an input with its problem). A folder
// named on the command line that cannot be listed stops the run
// (ToolError).
std::vector<Input> collect_inputs(const std::vector<std::string> &inputs, size_t maxSize);

// One worker per core the process may run on.
int default_jobs();

}  // namespace zubcal::tool
