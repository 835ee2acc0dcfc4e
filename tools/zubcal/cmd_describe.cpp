// zubcal describe IMAGE [-o DESCRIPTION]: an image as the description that
// compose makes it from again, byte for byte.
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/image/image_describe.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/plugin.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "image_io.h"
#include "output_file.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

struct DescribeArgs {
    std::string image;
    std::string output;
    std::string plugin;
};

// The work is done in this process, with no run_isolated and no timeout, unlike run_decode. The
// description is turned into text completely before any output is opened.
int run_describe(const DescribeArgs &args) {
    const std::string name = file_name_text(args.image);
    DecodeOptions options;
    // Without --plugin, `options.kind` stays unset and the image size decides further down. An
    // unknown name is refused before the image is read.
    if (!args.plugin.empty()) {
        options.kind = plugin_by_name(args.plugin);
        if (!options.kind) {
            throw Error("--plugin " + printable_text(args.plugin),
                        "describe knows the image kinds " + kind_names_text(" and "));
        }
    }
    const ImageFile file = read_image(args.image, options);
    const std::span<const uint8_t> image = file.image();
    try {
        // Refuses a size of no kind as decode does.
        choose_plugin(static_cast<uint32_t>(image.size()), options);
    } catch (const Error &e) {
        // The size check knows nothing of the file, so its Error is passed on with the name
        // attached.
        throw e.about(name);
    }
    const PluginKind kind = options.kind.value_or(*plugin_for_image_size(image.size()));
    Json description;
    try {
        description = describe_image(image, kind_ops(kind).image);
    } catch (const std::invalid_argument &e) {
        // std::invalid_argument from describe_image becomes an Error about the image, the same
        // form as the other failures here.
        throw Error(name, e.what());
    }
    const std::string text = description.dump(2) + '\n';
    // No --output and "-" mean the same, so the description can be piped without an option.
    if (args.output.empty() || args.output == "-") {
        std::cout << text;
    } else {
        // The cast only views the characters as bytes; `text` owns them and must outlive the call.
        write_whole_file(args.output,
                         std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    }
    return kExitOk;
}

}  // namespace

void add_describe_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<DescribeArgs>();
    CLI::App *cmd = app.add_subcommand(
        "describe",
        "Write an image as the JSON description compose reads (samples/README.md gives the "
        "format): every field, each CRC reference (\"sealed\" where it held, so that an edited "
        "block is sealed afresh) and the bytes no field holds. compose of the description gives "
        "the image back byte for byte, damaged or not. The kind comes from the size unless "
        "--plugin names it.");
    cmd->add_option("IMAGE", args->image, "Calibration image file")->required();
    cmd->add_option("-o,--output", args->output,
                    "Description file to write (- or none: standard output)");
    // The same option as in decode, but with ImageKind it names how the image is laid out, so the
    // help text lists the kinds.
    add_plugin_option(*cmd, args->plugin, PluginMeaning::ImageKind,
                      "Image kind: " + kind_names_text(" or ") + " (default: by image size)");
    // The exit status is stored through the reference; when run_describe throws, the assignment
    // does not happen.
    cmd->callback([args, &exitCode] { exitCode = run_describe(*args); });
}

}  // namespace zubcal::tool
