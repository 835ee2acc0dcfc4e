// zubcal diff A B: what differs between the records and status words of two
// images, each decoded through its plug-in.
#include <zub_cal_host/check/record_diff.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/load/decode.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "image_io.h"
#include "isolated_run.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

struct DiffArgs {
    // The order matters: entry-wise differences are B - A, so swapping the images turns their
    // signs.
    std::string imageA, imageB;
    std::string plugin;
    bool json = false;
    bool debug = false;
    double timeout = 0;  // --timeout
};

// One set of options serves both images, so a plug-in named with --plugin applies to A and B
// alike.
int run_diff(const DiffArgs &args) {
    DecodeOptions options;
    apply_plugin_to_load(args.plugin, options);
    options.debug = args.debug;
    // The first read would use up standard input and leave nothing for the second, so this is
    // refused before either image is read.
    if (is_standard_stream(args.imageA) && is_standard_stream(args.imageB)) {
        throw Error("- and -", "standard input holds one image; give it as one side only");
    }
    // Both read here, so that standard input is read by this process.
    const ImageFile fileA = read_image(args.imageA, options);
    // Both ImageFile objects stay in this scope because the names and the callback below refer
    // into them.
    const ImageFile fileB = read_image(args.imageB, options);
    const std::string &nameA = fileA.name;
    const std::string &nameB = fileB.name;
    // Both decodes run in one child process: a plug-in that crashes or
    // never returns costs this command one line naming the two images.
    return run_isolated(nameA + " and " + nameB, args.timeout, [&](CommandOutput &output) {
        // A is decoded before B in the same child, and the one --timeout covers both decodes and
        // the comparison.
        const DecodeResult a = decode_named_image(fileA.image(), options, nameA);
        const DecodeResult b = decode_named_image(fileB.image(), options, nameB);
        // Each side gives its decode and the values stored in its image bytes. The stored values
        // are what can still be shown for a block the plug-in refused, where the decode has no
        // record.
        const RecordDiff diff =
            diff_images(a, stored_values(fileA.image(), a), b, stored_values(fileB.image(), b));
        if (args.json) {
            // The names go in first and update() then merges the keys of the diff at the top
            // level, next to "files"; a key of the same name there would replace it.
            Json out = {{"files", {{"a", nameA}, {"b", nameB}}}};
            out.update(record_diff_json(diff));
            // As in decode, bytes that are not UTF-8 are replaced instead of making dump() throw.
            output.out = out.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
        } else {
            output.out = "A  " + nameA + "  (plug-in " + diff.pluginA + ")\n" + "B  " + nameB +
                         "  (plug-in " + diff.pluginB + ")\n" + record_diff_text(diff);
        }
        // Only the comparison decides. Unlike in run_decode, allOk() is not asked, so a failed
        // block counts here only as far as the diff shows it.
        return diff.identical() ? kExitOk : kExitFailed;
    });
}

}  // namespace

void add_diff_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<DiffArgs>();
    CLI::App *cmd = app.add_subcommand(
        "diff",
        "Decode two images through their plug-ins and show what differs: status words, records "
        "decoded on one side only, every record field, the values each image holds for a block "
        "the plug-in refused (or that differ), and per lens-shading table and PDAF map "
        "the entries that differ, the largest difference and where it lies. Exit status 0 when "
        "records and status words are identical, 1 when they differ, 2 on usage or I/O errors.");
    cmd->add_option("A", args->imageA, "First calibration image file (- for standard input)")
        ->required();
    cmd->add_option("B", args->imageB, "Second calibration image file (- for standard input)")
        ->required();
    add_plugin_option(*cmd, args->plugin, PluginMeaning::ToLoad);
    add_json_option(*cmd, args->json,
                    "Machine output: the differing words and fields, and per map its counts, "
                    "maximum, position and entry-wise difference (B - A)");
    cmd->add_flag("--debug", args->debug, "Set persist.vendor.camera.cal.debug=1 for both loads");
    add_timeout_option(*cmd, args->timeout);
    // `args` is shared with the callback, which runs after this function has returned.
    cmd->callback([args, &exitCode] { exitCode = run_diff(*args); });
}

}  // namespace zubcal::tool
