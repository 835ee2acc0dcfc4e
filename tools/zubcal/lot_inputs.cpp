/*
 * Binds the pattern option to the caller's vector, which must outlive parsing.
 */
#include "lot_inputs.h"

#include <CLI/CLI.hpp>

namespace zubcal::tool {

void add_glob_option(CLI::App &cmd, std::vector<std::string> &globs) {
    // One value per --glob: in `--glob '*.bin' dir`, dir stays an input.
    cmd.add_option("--glob", globs,
                   "Take only the files found in folders whose name matches PATTERN ('*.bin'), "
                   "or whose path below the folder does for a PATTERN with a '/'; repeat for "
                   "more patterns. Files named on the command line are always taken")
        ->allow_extra_args(false)
        ->type_name("PATTERN");
}

}  // namespace zubcal::tool
