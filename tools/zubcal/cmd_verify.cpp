// zubcal verify IMAGE: the image read on the host, without the plug-in, and
// the status word each decoder will report for it, with the CRCs, page
// choice and limit tests that decide it.
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/kinds/kind_ops.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands.h"
#include "image_io.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

struct VerifyArgs {
    std::string image;
    std::string plugin;
    bool json = false;
    DecodeOptions place;  // --offset, --length
};

int run_verify(const VerifyArgs &args) {
    DecodeOptions options = args.place;
    // A named kind reads what decode reads with it: files up to the same
    // limit, an image of another size refused by every decoder.
    options.kind = plugin_to_predict(args.plugin);
    const ImageFile file = read_image(args.image, options);
    const auto image = file.image();
    if (!options.kind) {
        options.kind = plugin_for_image_size(image.size());
    }
    if (!options.kind) {
        throw Error(file.name, unknown_size_text(image.size(), image));
    }
    const ImageCheck check = check_image(image, kind_ops(*options.kind).check);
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
    add_plugin_option(*cmd, args->plugin, PluginMeaning::ToPredict);
    add_image_place_options(*cmd, args->place);
    add_json_option(*cmd, args->json,
                    "Machine output: \"status\" as in decode --json, every block's CRCs, tests and "
                    "reason, the OTP page choice, and the values read");
    cmd->callback([args, &exitCode] { exitCode = run_verify(*args); });
}

}  // namespace zubcal::tool
