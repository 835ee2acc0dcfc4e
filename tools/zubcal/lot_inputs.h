// The command line of the lot commands' inputs; the walk itself is the host
// library's (zub_cal_host/run/lot_inputs.h).
#pragma once

#include <zub_cal_host/run/lot_inputs.h>

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zubcal::tool {

// --glob PATTERN, repeatable: LotSelection::globs.
void add_glob_option(CLI::App &cmd, std::vector<std::string> &globs);

}  // namespace zubcal::tool
