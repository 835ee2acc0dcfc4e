// zubcal decode IMAGE: every record and the status report of one image.
#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/record_text.h>

#include <iostream>
#include <memory>

#include "commands.h"
#include "plugin_option.h"

namespace zubcal::tool {
namespace {

struct DecodeArgs {
    std::string image;
    std::string plugin;
    bool json = false;
    bool verbose = false;
    bool debug = false;
    std::string keepDumps;
};

int run_decode(const DecodeArgs &args) {
    DecodeOptions options;
    apply_plugin_option(args.plugin, options);
    options.debug = args.debug;
    if (!args.keepDumps.empty()) {
        options.keepDumps = args.keepDumps;
    }
    DecodeResult result;
    try {
        result = decode_image(read_image_file(args.image), options);
    } catch (const DecodeError &e) {
        const std::string what = e.what();
        // Messages about the image itself do not carry its name yet.
        throw ToolError(what.starts_with(args.image) ? what : args.image + ": " + what);
    }
    if (args.json) {
        Json out = decode_json(result);
        out["file"] = args.image;
        std::cout << out.dump(2) << '\n';
    } else {
        std::cout << args.image << '\n'
                  << decode_text(result, {.logLines = args.verbose,
                                          .dumpFiles = args.debug || !args.keepDumps.empty()});
    }
    return result.allOk() ? kExitOk : kExitFailed;
}

}  // namespace

void add_decode_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<DecodeArgs>();
    CLI::App *cmd = app.add_subcommand(
        "decode",
        "Decode one image through its plug-in: records, status report, log lines. "
        "Exit status 0 when every block is OK, 1 when a block failed, 2 on usage or I/O errors.");
    cmd->add_option("IMAGE", args->image, "Calibration image file")->required();
    cmd->add_option("--plugin", args->plugin, kPluginOptionHelp);
    cmd->add_flag("--json", args->json, "Machine output: records, status names, log lines");
    cmd->add_flag("-v,--verbose", args->verbose, "Add the log lines the plug-in wrote");
    cmd->add_flag("--debug", args->debug,
                  "Set persist.vendor.camera.cal.debug=1 for the load and list the dump files");
    cmd->add_option("--keep-dumps", args->keepDumps,
                    "Copy the files the plug-in wrote under /data/vendor/camera/ to DIR");
    cmd->callback([args, &exitCode] { exitCode = run_decode(*args); });
}

}  // namespace zubcal::tool
