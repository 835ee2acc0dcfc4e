// zubcal decode IMAGE: every record and the status report of one image.
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/text/decode_json.h>
#include <zub_cal_host/text/record_text.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "image_io.h"
#include "isolated_run.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

struct DecodeArgs {
    std::string image;
    std::string plugin;
    bool json = false;
    bool verbose = false;
    bool debug = false;
    // Empty means that no copy of the dump files was asked for.
    std::string keepDumps;
    double timeout = 0;   // --timeout
    DecodeOptions place;  // --offset, --length
};

// One line per block that is not OK: "IMAGE: lsStatus CRC_FAILURE".
std::string failed_block_lines(const std::string &name, const DecodeResult &result) {
    std::string lines;
    for (const auto &word : result.decodedBlocks()) {
        // `field` is a pointer to a member of the status report, so one loop reads each listed
        // word without naming it.
        const int32_t code = result.status.*word.field;
        if (code != OK) {
            lines += name + ": " + std::string(word.name) + ' ' + status_name(code) + '\n';
        }
    }
    return lines;
}

// Option handling and reading the image happen in this process; decoding and formatting happen in
// the callback that run_isolated is given. The callback fills `output` rather than printing, and
// its return value is the exit status of the decode.
int run_decode(const DecodeArgs &args) {
    DecodeOptions options = args.place;
    // Works on the copy that already holds --offset and --length, so these must be in place before
    // it.
    apply_plugin_to_load(args.plugin, options);
    options.debug = args.debug;
    if (!args.keepDumps.empty()) {
        options.keepDumps = args.keepDumps;
    }
    // Read before run_isolated, so a file that cannot be read is reported without a child process.
    // `name` and the callback refer into `file`, which has to live until the run is over.
    const ImageFile file = read_image(args.image, options);
    const std::string &name = file.name;
    // The plug-in runs in a child process: should it crash or never return,
    // that costs this command one line, not the command itself.
    return run_isolated(name, args.timeout, [&](CommandOutput &output) {
        const DecodeResult result = decode_named_image(file.image(), options, name);
        if (args.json) {
            Json out = decode_json(result);
            out["file"] = name;
            // The replace handler puts U+FFFD where a string is not valid UTF-8; the default
            // handler would throw and lose the whole output.
            output.out = out.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
        } else {
            // --verbose matters only in this branch. The dump files are listed for either option,
            // as --keep-dumps can be given without --debug.
            output.out = name + '\n' +
                         decode_text(result, {.logLines = args.verbose,
                                              .dumpFiles = args.debug || !args.keepDumps.empty()});
        }
        // Filled for JSON output as well, and empty when no decoded block failed, so standard
        // output stays parseable on its own.
        output.err = failed_block_lines(name, result);
        return result.allOk() ? kExitOk : kExitFailed;
    });
}

}  // namespace

void add_decode_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<DecodeArgs>();
    CLI::App *cmd = app.add_subcommand(
        "decode",
        "Decode one image through its plug-in: records, status report, log lines. Each block "
        "that is not OK is also named on standard error (\"IMAGE: lsStatus CRC_FAILURE\"). The "
        "plug-in runs in a child process: a crash or a hang is one error line. Exit status 0 "
        "when every block is OK, 1 when a block failed, 2 on usage or I/O errors.");
    cmd->add_option("IMAGE", args->image, "Calibration image file (- for standard input)")
        ->required();
    add_plugin_option(*cmd, args->plugin, PluginMeaning::ToLoad);
    add_image_place_options(*cmd, args->place);
    add_json_option(*cmd, args->json, "Machine output: records, status names, log lines");
    cmd->add_flag("-v,--verbose", args->verbose, "Add the log lines the plug-in wrote");
    cmd->add_flag("--debug", args->debug,
                  "Set persist.vendor.camera.cal.debug=1 for the load and list the dump files");
    cmd->add_option("--keep-dumps", args->keepDumps,
                    "Copy the files the plug-in wrote under /data/vendor/camera/ to DIR");
    add_timeout_option(*cmd, args->timeout);
    // Copying `args` keeps the parsed values alive until the command runs.
    cmd->callback([args, &exitCode] { exitCode = run_decode(*args); });
}

}  // namespace zubcal::tool
