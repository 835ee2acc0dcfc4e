// zubcal diff A B: what differs between the records and status words of two
// images, each decoded through its plug-in.
#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/record_diff.h>

#include <iostream>
#include <memory>

#include "commands.h"
#include "file_name_json.h"
#include "plugin_option.h"

namespace zubcal::tool {
namespace {

struct DiffArgs {
    std::string imageA, imageB;
    std::string plugin;
    bool json = false;
    bool debug = false;
};

// One image decoded the way `zubcal decode` decodes it; every decode this
// command makes goes through here.
DecodeResult decode_file(const std::string &image, const DecodeOptions &options) {
    try {
        return decode_image(read_image_file(image), options);
    } catch (const DecodeError &e) {
        const std::string what = e.what();
        throw ToolError(what.starts_with(image) ? what : image + ": " + what);
    }
}

int run_diff(const DiffArgs &args) {
    DecodeOptions options;
    apply_plugin_option(args.plugin, options);
    options.debug = args.debug;
    const DecodeResult a = decode_file(args.imageA, options);
    const DecodeResult b = decode_file(args.imageB, options);
    const RecordDiff diff = diff_records(a, b);
    if (args.json) {
        Json out = {
            {"files", {{"a", file_name_json(args.imageA)}, {"b", file_name_json(args.imageB)}}}};
        out.update(record_diff_json(diff));
        std::cout << out.dump(2) << '\n';
    } else {
        std::cout << "A  " << args.imageA << "  (plug-in " << diff.pluginA << ")\n"
                  << "B  " << args.imageB << "  (plug-in " << diff.pluginB << ")\n"
                  << record_diff_text(diff);
    }
    std::cout.flush();
    if (!std::cout) {
        throw ToolError("standard output: write error");
    }
    return diff.identical() ? kExitOk : kExitFailed;
}

}  // namespace

void add_diff_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<DiffArgs>();
    CLI::App *cmd = app.add_subcommand(
        "diff",
        "Decode two images through their plug-ins and show what differs: status words, records "
        "decoded on one side only, every record field, and per lens-shading table and PDAF map "
        "the entries that differ, the largest difference and where it lies. Exit status 0 when "
        "records and status words are identical, 1 when they differ, 2 on usage or I/O errors.");
    cmd->add_option("A", args->imageA, "First calibration image file")->required();
    cmd->add_option("B", args->imageB, "Second calibration image file")->required();
    cmd->add_option("--plugin", args->plugin, kPluginOptionHelp);
    cmd->add_flag("--json", args->json,
                  "Machine output: the differing words and fields, and per map its counts, "
                  "maximum, position and entry-wise difference (B - A)");
    cmd->add_flag("--debug", args->debug, "Set persist.vendor.camera.cal.debug=1 for both loads");
    cmd->callback([args, &exitCode] { exitCode = run_diff(*args); });
}

}  // namespace zubcal::tool
