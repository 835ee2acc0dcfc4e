// zubcal verify IMAGE: the image read on the host, without the plug-in, and
// the status word each decoder will report for it, with the CRCs, page
// choice and limit tests that decide it.
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/core/text_escape.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands.h"
#include "image_file.h"
#include "plugin_option.h"

namespace zubcal::tool {
namespace {

struct VerifyArgs {
    std::string image;
    std::string plugin;
    bool json = false;
    DecodeOptions place;  // --offset, --length
};

// The plug-in whose reading to predict, when --plugin names one: "dw",
// "otp" or a plug-in file of either kind.
std::optional<PluginKind> named_kind(const std::string &plugin) {
    if (plugin.empty()) {
        return std::nullopt;
    }
    auto kind = plugin_kind_named(plugin);
    if (!kind) {
        kind = plugin_by_name(std::filesystem::path(plugin).filename().string());
    }
    if (!kind) {
        throw Error("--plugin " + file_name_text(plugin),
                    "not a plug-in whose reading verify knows; give " + kind_names_text(", ") +
                        ", or the path of either's file");
    }
    return kind;
}

int run_verify(const VerifyArgs &args) {
    DecodeOptions options = args.place;
    // A named kind reads what decode reads with it: files up to the same
    // limit, an image of another size refused by every decoder.
    options.kind = named_kind(args.plugin);
    const ImageFile file = read_image(args.image, options);
    const auto image = file.image();
    if (!options.kind) {
        options.kind = plugin_for_image_size(image.size());
    }
    if (!options.kind) {
        throw Error(file.name, unknown_size_text(image.size(), image));
    }
    const ImageCheck check = check_image(image, *options.kind);
    if (args.json) {
        Json out = {{"file", file.name}};
        out.update(image_check_json(check));
        std::cout << out.dump(2) << '\n';
    } else {
        std::cout << file.name << ": " << image_check_text(check);
    }
    std::cout.flush();
    for (const auto &b : check.blocks) {
        if (b.status != OK) {
            std::cerr << file.name << ": " << b.word.name << ' ' << status_name(b.status) << '\n';
        }
    }
    if (!std::cout) {
        throw Error("standard output", "write error");
    }
    return check.allOk() ? kExitOk : kExitFailed;
}

}  // namespace

void add_verify_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<VerifyArgs>();
    CLI::App *cmd = app.add_subcommand(
        "verify",
        "Read an image on the host, without the plug-in, and tell the status word each decoder "
        "will report: per block (EEPROM) or page (OTP) the byte range, stored reference, "
        "CRC-16/UMTS and CRC-16/ARC, the page the plug-in will select, and every limit and size "
        "test with its bounds. Each block predicted not OK is named on standard error. Exit "
        "status 0 when every block will be OK, 1 when one will not, 2 on usage or I/O errors.");
    cmd->add_option("IMAGE", args->image, "Calibration image file (- for standard input)")
        ->required();
    cmd->add_option("--plugin", args->plugin,
                    "Plug-in whose reading to predict: " + kind_names_text(", ") +
                        " or a file of either (default: chosen by image size); an image of "
                        "another size is refused by every decoder");
    add_image_place_options(*cmd, args->place);
    cmd->add_flag("--json", args->json,
                  "Machine output: \"status\" as in decode --json, every block's CRCs, tests and "
                  "reason, the OTP page choice, and the values read");
    cmd->callback([args, &exitCode] { exitCode = run_verify(*args); });
}

}  // namespace zubcal::tool
