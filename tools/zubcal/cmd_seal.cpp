// zubcal seal IMAGE [-o OUT]: rewrite every CRC reference of an image.
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/core/hex_text.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/image/image_seal.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/plugin.h>
#include <zub_cal_host/load/plugin_choice.h>
#include <zub_cal_host/text/text_table.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "commands.h"
#include "image_io.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

// Recomputes the CRC references of one image and tells, for each, the value found and the value
// computed. run_seal reads the file, settles the image kind, seals a copy in memory and prepares
// the table and the error text before it decides what to write. With --check it writes no image,
// and a run in place leaves a file alone when its references all held. Otherwise the sealed image
// is put back at its offset in the whole file. The exit status describes the references as they
// were read, so a successful rewrite still returns 1.
struct SealArgs {
    std::string image;
    std::string output;
    std::string plugin;
    bool check = false;
    DecodeOptions place;  // --offset, --length
};

int run_seal(const SealArgs &args) {
    DecodeOptions options = args.place;
    // Without --plugin the kind stays unset and seal_kind settles it from the image. A name that
    // is not known fails here, before standard input is consumed.
    if (!args.plugin.empty()) {
        options.kind = plugin_kind_named(args.plugin);
        if (!options.kind) {
            throw Error("--plugin " + file_name_text(args.plugin),
                        "seal knows the image kinds " + kind_names_text(" and "));
        }
    }
    const ImageFile file = read_image(args.image, options);
    const auto image = file.image();
    PluginKind kind{};
    try {
        kind = seal_kind(image, options.kind);
    } catch (const Error &e) {
        // seal_kind gets bytes and no name, so the file's name is added to its error here.
        throw e.about(file.name);
    }
    std::vector<SealedReference> references;
    // Returns a new vector and leaves the bytes as read, so --check can make the same call and has
    // nothing to undo.
    const std::vector<uint8_t> sealed = kind_ops(kind).image.seal(image, references);

    // A reference that did not match its data is damage (or an image never
    // sealed): each is told on standard error, and the exit status says so.
    TextTable t({"block", "was", "now", ""});
    // Gathered instead of printed at once, because its place in the output depends on the path
    // taken. It gets text only for references that did not hold, so an empty string later means no
    // mismatch.
    std::string told;
    for (const auto &r : references) {
        const bool held = r.was == r.now;
        // The ARC case is tested first and so wins over the comparison. Otherwise equal values
        // give "kept", and a stored 1234 against a computed ABCD gives "rewritten", or "does not
        // match" with --check.
        t.add({r.name, hex_number(r.was), hex_number(r.now),
               r.arc        ? "kept (CRC-16/ARC)"
               : held       ? "kept"
               : args.check ? "does not match"
                            : "rewritten"});
        if (!held) {
            told += file.name + ": " + r.name + ": reference " + hex_number(r.was) +
                    (args.check ? " does not match the data (" : " did not match the data (") +
                    hex_number(r.now) + (args.check ? ")\n" : "); rewritten\n");
        }
    }
    const bool mismatched = !told.empty();
    const int status = mismatched ? kExitFailed : kExitOk;
    // Returns before an output name is chosen, so no path from here reaches write_image.
    if (args.check) {
        std::cerr << told;
        std::cout << file.name << ": "
                  << (mismatched ? "references do not all match" : "every reference matches")
                  << '\n'
                  << t.render();
        return status;
    }
    // Standard input goes to standard output unless -o names a file.
    const std::string out = !args.output.empty()             ? args.output
                            : is_standard_stream(args.image) ? "-"
                                                             : args.image;
    // Compares the names as text, so the same file given by another path is still written.
    // Standard output is left out because whoever reads it needs the image even when nothing
    // changed.
    if (!mismatched && out == args.image && !is_standard_stream(out)) {
        // Nothing to write: the file stays as it was, its time included.
        std::cout << file.name << ": every reference matches; not rewritten\n" << t.render();
        return status;
    }
    // The whole file, the image sealed where it lies in it.
    std::vector<uint8_t> whole = file.bytes;
    // Bytes before and after the image stay as read: with offset 100 and 50 sealed bytes,
    // positions 100 to 149 are replaced. std::copy checks no bounds, so offset plus sealed size
    // must not exceed the file's size.
    std::copy(sealed.begin(), sealed.end(), whole.begin() + static_cast<ptrdiff_t>(file.offset));
    write_image(out, whole);
    // Told once written: a file that could not be written was not rewritten.
    std::cerr << told;
    (is_standard_stream(out) ? std::cerr : std::cout)
        << "wrote " << file_name_text(out) << "  " << whole.size() << " bytes\n"
        << t.render();
    return status;
}

}  // namespace

void add_seal_command(CLI::App &app, int &exitCode) {
    // Shared with the callback, since the bound options are filled and read after this function
    // returns.
    auto args = std::make_shared<SealArgs>();
    CLI::App *cmd = app.add_subcommand(
        "seal",
        "Rewrite every CRC reference of an image (CRC-16/UMTS) and list what changed. The kind "
        "comes from the size. Each reference that did not match its data is named on standard "
        "error. A reference stored as CRC-16/ARC, which the plug-ins accept too, is kept. A "
        "file whose references all match is not rewritten. IMAGE is sealed in place: "
        "only a file the user may write, keeping its owner and mode; through a symbolic link, "
        "the file the link names. Exit status 0 when every reference matched, 1 when one did "
        "not (and was rewritten), 2 on usage or I/O errors.");
    cmd->add_option("IMAGE", args->image, "Calibration image file (- for standard input)")
        ->required();
    cmd->add_option("-o,--output", args->output,
                    "Write here instead of rewriting IMAGE (- for standard output; the default "
                    "for an image read from standard input)");
    cmd->add_flag("--check", args->check,
                  "Only tell which references do not match their data; write nothing");
    add_plugin_option(*cmd, args->plugin, PluginMeaning::ImageKind,
                      "Image kind, " + kind_names_text(" or ") +
                          " (default: chosen by image size); with --offset, the image's size");
    add_image_place_options(*cmd, args->place);
    cmd->callback([args, &exitCode] { exitCode = run_seal(*args); });
}

}  // namespace zubcal::tool
