// zubcal seal IMAGE [-o OUT]: rewrite every CRC reference of an image.
#include <zub_cal_host/dw_image_builder.h>
#include <zub_cal_host/otp_image_builder.h>
#include <zub_cal_host/plugin.h>
#include <zub_cal_host/text_escape.h>
#include <zub_cal_host/text_table.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "commands.h"
#include "image_file.h"

namespace zubcal::tool {
namespace {

struct SealArgs {
    std::string image;
    std::string output;
};

std::string hex16(uint16_t v) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%04x", v);
    return buffer;
}

int run_seal(const SealArgs &args) {
    const std::vector<uint8_t> image = read_image(args.image);
    const auto kind = plugin_for_image_size(image.size());
    if (!kind) {
        throw ToolError(file_name_text(args.image) + ": " + std::to_string(image.size()) +
                        " bytes is the size of no image kind (dw 5351, otp 6027)");
    }
    TextTable t({"block", "was", "now", ""});
    const auto row = [&](const std::string &name, uint16_t was, uint16_t now) {
        t.add({name, hex16(was), hex16(now), was == now ? "kept" : "rewritten"});
    };
    std::vector<uint8_t> sealed;
    if (*kind == PluginKind::Dw9763S5k3l6) {
        DwImageBuilder b(image);
        const DwImageBuilder before(image);
        b.seal();
        for (const auto &block : kDwBlocks) {
            row(std::string(block.name), before.storedReference(block.id),
                b.storedReference(block.id));
        }
        sealed = b.image();
    } else {
        OtpImageBuilder b(image);
        const OtpImageBuilder before(image);
        b.seal();
        for (size_t page = 0; page < kOtpPageCount; ++page) {
            for (const auto &crc : kOtpCrcs) {
                row(std::string(otp_page_table(crc.page).name) + " page " + std::to_string(page) +
                        " " + std::string(crc.name),
                    before.storedReference(crc.id, page), b.storedReference(crc.id, page));
            }
        }
        sealed = b.image();
    }
    const std::string out = args.output.empty() ? args.image : args.output;
    write_image(out, sealed);
    std::cout << "wrote " << file_name_text(out) << "  " << sealed.size() << " bytes\n"
              << t.render();
    return kExitOk;
}

}  // namespace

void add_seal_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<SealArgs>();
    CLI::App *cmd = app.add_subcommand(
        "seal",
        "Rewrite every CRC reference of an image (CRC-16/UMTS) and list what changed. The kind "
        "comes from the size.");
    cmd->add_option("IMAGE", args->image, "Calibration image file")->required();
    cmd->add_option("-o,--output", args->output, "Write here instead of rewriting IMAGE");
    cmd->callback([args, &exitCode] { exitCode = run_seal(*args); });
}

}  // namespace zubcal::tool
