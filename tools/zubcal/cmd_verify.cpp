// zubcal verify IMAGE: the image read on the host, without the plug-in, and
// the status word each decoder will report for it, with the CRCs, page
// choice and limit tests that decide it.
#include <zub_cal_host/image_check.h>
#include <zub_cal_host/text_escape.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "commands.h"
#include "image_file.h"

namespace zubcal::tool {
namespace {

struct VerifyArgs {
    std::string image;
    std::string plugin;
    bool json = false;
};

// The plug-in whose reading to predict: named by --plugin ("dw", "otp" or a
// plug-in file of either kind), else chosen by the image size.
PluginKind verify_kind(const VerifyArgs &args, uint64_t imageSize) {
    if (!args.plugin.empty()) {
        auto kind = plugin_by_name(args.plugin);
        if (!kind) {
            kind = plugin_by_name(std::filesystem::path(args.plugin).filename().string());
        }
        if (!kind) {
            throw ToolError(args.plugin +
                            ": not a plug-in whose reading verify knows (dw, otp or their files)");
        }
        return *kind;
    }
    const auto kind = plugin_for_image_size(imageSize);
    if (!kind) {
        throw ToolError(file_name_text(args.image) + ": " + std::to_string(imageSize) +
                        " bytes is the size of no image kind (dw " +
                        std::to_string(plugin_info(PluginKind::Dw9763S5k3l6).imageSize) + ", otp " +
                        std::to_string(plugin_info(PluginKind::S5k4h7Otp).imageSize) +
                        "); name a plug-in with --plugin");
    }
    return *kind;
}

int run_verify(const VerifyArgs &args) {
    const std::vector<uint8_t> image = read_image(args.image);
    const ImageCheck check = check_image(image, verify_kind(args, image.size()));
    if (args.json) {
        Json out = {{"file", file_name_text(args.image)}};
        out.update(image_check_json(check));
        std::cout << out.dump(2) << '\n';
    } else {
        std::cout << file_name_text(args.image) << ": " << image_check_text(check);
    }
    std::cout.flush();
    for (const auto &b : check.blocks) {
        if (b.status != OK) {
            std::cerr << file_name_text(args.image) << ": " << b.word.name << ' '
                      << status_name(b.status) << '\n';
        }
    }
    if (!std::cout) {
        throw ToolError("standard output: write error");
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
    cmd->add_option("IMAGE", args->image, "Calibration image file")->required();
    cmd->add_option("--plugin", args->plugin,
                    "Plug-in whose reading to predict: dw, otp or a file of either (default: "
                    "chosen by image size); an image of another size is refused by every decoder");
    cmd->add_flag("--json", args->json,
                  "Machine output: \"status\" as in decode --json, every block's CRCs, tests and "
                  "reason, the OTP page choice, and the values read");
    cmd->callback([args, &exitCode] { exitCode = run_verify(*args); });
}

}  // namespace zubcal::tool
