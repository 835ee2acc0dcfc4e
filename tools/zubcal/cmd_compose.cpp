// zubcal compose DESCRIPTION.json -o IMAGE: an image from a description of
// its fields.
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/kinds/image_by_kind.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "image_io.h"

namespace zubcal::tool {
namespace {

struct ComposeArgs {
    std::string description;
    std::string output;
    bool noSeal = false;
};

// Descriptions are a few kilobytes; anything this large is not one.
constexpr uintmax_t kDescriptionLimit = 1 << 20;

// nlohmann's messages start with "[json.exception.parse_error.101] "; the
// rest ("parse error at line 3, column 5: ...") says it in words.
std::string parse_problem(const std::string &what) {
    // In "[json.exception.parse_error.101] parse error" the "] " is found at 31, so the text from
    // 33 on is kept. A message without the prefix, or without the "] ", is returned whole.
    const size_t end = what.starts_with("[json.exception.") ? what.find("] ") : std::string::npos;
    return end == std::string::npos ? what : what.substr(end + 2);
}

// Returns the parsed description or throws an Error that names the file. The checks go from cheap
// to costly: type, size, open, read, parse.
Json read_description(const std::string &file) {
    const std::string name = file_name_text(file);
    // Looked at before it is opened, so that a FIFO or a device never is.
    std::error_code ec;
    // status() follows symbolic links, so a link to a regular file is accepted.
    const auto status = std::filesystem::status(file, ec);
    if (ec) {
        throw Error(name, "cannot read: " + ec.message());
    }
    if (std::filesystem::is_directory(status)) {
        throw Error(name, "is a directory");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw Error(name, "is not a regular file");
    }
    // Checked before the whole file is read into memory: 1048576 bytes still pass, one more is
    // refused.
    if (std::filesystem::file_size(file, ec) > kDescriptionLimit) {
        throw Error(name, "too large for an image description");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw Error(name, std::string("cannot read: ") + std::strerror(errno));
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw Error(name, std::string("cannot read: ") + std::strerror(errno));
    }
    // With exceptions off, bad JSON gives a discarded value and no reason. The second parse of the
    // same text is there to throw, since the exception carries the line and column for the
    // message.
    const Json description = Json::parse(text, nullptr, false);
    if (description.is_discarded()) {
        try {
            const Json again = Json::parse(text);
        } catch (const Json::exception &e) {
            throw Error(name, "not JSON: " + parse_problem(e.what()));
        }
    }
    return description;
}

// The image is composed completely in memory before the output is touched, so a refused
// description leaves an existing output file as it was.
int run_compose(const ComposeArgs &args) {
    const Json description = read_description(args.description);
    std::vector<uint8_t> image;
    try {
        image = compose_image(description, !args.noSeal);
    } catch (const DescriptionError &e) {
        // The DescriptionError is raised without knowledge of the file, so the name is put in
        // front of it here.
        throw Error(file_name_text(args.description), e.what());
    }
    write_image(args.output, image);
    // An image on standard output is told about on standard error.
    (is_standard_stream(args.output) ? std::cerr : std::cout)
        << "wrote " << file_name_text(args.output) << "  " << image.size() << " bytes"
        << (args.noSeal ? ", references as described" : ", sealed") << '\n';
    // Reached only on success; each failure above leaves as an exception, so there is no exit
    // status to choose here.
    return kExitOk;
}

}  // namespace

// The callback runs during parsing, after this function has returned. It therefore shares
// ownership of `args`, while `exitCode` is held by reference and must outlive the parse.
void add_compose_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<ComposeArgs>();
    CLI::App *cmd = app.add_subcommand(
        "compose",
        "Build an image from a JSON description of its fields (samples/README.md gives the "
        "format; fields not given are 0) and write every CRC reference. A bad description is "
        "refused with the JSON pointer of the offending field (exit status 2).");
    cmd->add_option("DESCRIPTION", args->description, "Image description (JSON)")->required();
    cmd->add_option("-o,--output", args->output, "Image file to write (- for standard output)")
        ->required();
    cmd->add_flag("--no-seal", args->noSeal,
                  "Keep the CRC references as described (0 unless under \"crc\")");
    cmd->callback([args, &exitCode] { exitCode = run_compose(*args); });
}

}  // namespace zubcal::tool
