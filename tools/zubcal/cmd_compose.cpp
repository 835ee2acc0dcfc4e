// zubcal compose DESCRIPTION.json -o IMAGE: an image from a description of
// its fields.
#include <zub_cal_host/image_description.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "commands.h"
#include "image_file.h"

namespace zubcal::tool {
namespace {

struct ComposeArgs {
    std::string description;
    std::string output;
    bool noSeal = false;
};

Json read_description(const std::string &file) {
    std::ifstream in(file);
    if (!in) {
        throw ToolError(file + ": cannot read: " + std::strerror(errno));
    }
    try {
        return Json::parse(in);
    } catch (const Json::parse_error &e) {
        throw ToolError(file + ": not JSON: " + e.what());
    }
}

int run_compose(const ComposeArgs &args) {
    const Json description = read_description(args.description);
    std::vector<uint8_t> image;
    try {
        image = compose_image(description, !args.noSeal);
    } catch (const DescriptionError &e) {
        throw ToolError(args.description + ": " + e.what());
    }
    write_image(args.output, image);
    std::cout << "wrote " << args.output << "  " << image.size() << " bytes"
              << (args.noSeal ? ", references as described" : ", sealed") << '\n';
    return kExitOk;
}

}  // namespace

void add_compose_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<ComposeArgs>();
    CLI::App *cmd = app.add_subcommand(
        "compose",
        "Build an image from a JSON description of its fields (samples/README.md gives the "
        "format; fields not given are 0) and write every CRC reference. A bad description is "
        "refused with the JSON pointer of the offending field (exit status 2).");
    cmd->add_option("DESCRIPTION", args->description, "Image description (JSON)")->required();
    cmd->add_option("-o,--output", args->output, "Image file to write")->required();
    cmd->add_flag("--no-seal", args->noSeal,
                  "Keep the CRC references as described (0 unless under \"crc\")");
    cmd->callback([args, &exitCode] { exitCode = run_compose(*args); });
}

}  // namespace zubcal::tool
