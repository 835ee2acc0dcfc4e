// zubcal plot IMAGE -o DIR: the lens-shading tables and the PDAF maps as
// heat maps, drawn from the records the plug-in filled.
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/plot/plots.h>
#include <zub_cal_host/text/record_json.h>

#include <memory>

#include "commands.h"
#include "image_io.h"
#include "isolated_run.h"
#include "output_file.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

// `scale` stays as text until run_plot turns it into a plot::Scale. Its initial value is also the
// default that the command's help shows.
struct PlotArgs {
    std::string image;
    std::string outDir;
    std::string scale = "shared";
    bool svg = false;
    std::string plugin;
    double timeout = 0;  // --timeout
};

// Takes the columns first, while plot::Map holds the rows first; mixing them up would draw the
// grid with its sides swapped. The values are widened to double, so the float gain tables and the
// integer PDAF maps can share one map type.
template <class T>
plot::Map make_map(std::string title, size_t cols, size_t rows, std::span<const T> values) {
    return {std::move(title), rows, cols, std::vector<double>(values.begin(), values.end())};
}

// Writes the pictures into a folder made only when the first one is drawn,
// each file whole or not at all. A plot that draws nothing, or fails, takes
// away the folders it made.
class Plotter {
  public:
    // `out` is kept by reference and gets a line for each picture written, so it must outlive the
    // plotter.
    Plotter(std::filesystem::path dir, bool svg, std::string &out)
        : dir_(std::move(dir)), svg_(svg), out_(out) {}
    ~Plotter() {
        if (drawn_) {
            return;
        }
        // `made_` runs from the outermost folder inwards, so going backwards removes a child
        // before its parent, which would otherwise not be empty. Errors go into a code that is
        // dropped, since a destructor must not throw.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            std::error_code ignored;
            std::filesystem::remove(*it, ignored);  // only when still empty
        }
    }
    // A copy would carry its own list of the folders made, and its destructor could remove them
    // while the first object still needs them.
    Plotter(const Plotter &) = delete;
    Plotter &operator=(const Plotter &) = delete;

    // Draws `set` into DIR/STEM.png (or .svg).
    void plot(const plot::MapSet &set, const std::string &stem) {
        const auto file = dir_ / (stem + (svg_ ? ".svg" : ".png"));
        std::string picture;
        // The whole picture is made in memory before any folder exists, so a failed drawing leaves
        // nothing behind on the disk.
        try {
            picture = svg_ ? plot::map_set_svg(set) : plot::map_set_png(set);
        } catch (const std::exception &e) {
            // Cairo out of memory, or a map larger than its record holds
            // (a named plug-in may state any size).
            throw Error(file_name_text(file), printable_text(e.what()));
        }
        make_folder();
        OutputFile output(file);
        output.write(picture);
        output.commit();
        // Set only after commit() has returned. If writing throws before this, the destructor
        // still takes the new folders away; once one picture is in place, a later failure keeps
        // the folder.
        drawn_ = true;
        // The size is read from the first map, so a set must hold at least one. The callers see to
        // that: the gain set is checked for being empty first, and the other two sets are filled
        // just before.
        out_ += "wrote " + file_name_text(file) + "  " + std::to_string(set.maps.size()) +
                (set.maps.size() == 1 ? " map" : " maps") + " of " +
                std::to_string(set.maps.front().cols) + "x" +
                std::to_string(set.maps.front().rows) + " cells\n";
    }

  private:
    void make_folder() {
        if (folderReady_) {
            return;
        }
        std::vector<std::filesystem::path> missing;
        std::error_code ec;
        // Walks up from the target and notes what does not exist yet; this must happen before the
        // folders are created, when the difference can still be seen. For out/a/b with only `out`
        // present it collects out/a/b, then out/a.
        for (auto p = dir_; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p);
            // The parent of a root path is the root itself, so without this stop the walk would
            // not end if even the root seemed to be missing. A relative path ends by becoming
            // empty instead.
            if (p == p.parent_path()) {
                break;
            }
        }
        std::filesystem::create_directories(dir_, ec);
        if (ec) {
            throw Error(file_name_text(dir_), "cannot create: " + ec.message());
        }
        // Turned round to outermost first: out/a, then out/a/b. Folders that were there before are
        // not in the list, so the destructor leaves them alone.
        made_.assign(missing.rbegin(), missing.rend());
        folderReady_ = true;
    }

    std::filesystem::path dir_;
    bool svg_;
    std::string &out_;
    bool folderReady_ = false;
    bool drawn_ = false;
    std::vector<std::filesystem::path> made_;  // outermost first
};

// "dw_good.bin  serial 0123abcd": the image file and, when the
// manufacturing block decoded, the module's serial number.
std::string picture_title(const std::string &image, const DecodeResult &result) {
    std::string title = file_name_text(std::filesystem::path(image).filename());
    // Both tests are needed: the record must be there to be read, and its status must be OK for
    // the serial to be shown. Otherwise the title is the file name alone.
    if (result.mnf && result.status.mnfStatus == OK) {
        const std::string serial = mnf_text(result.mnf->serialNumber);
        if (!serial.empty()) {
            title += "  serial " + serial;
        }
    }
    return title;
}

int run_plot(const PlotArgs &args) {
    // Refused before the image is read, since several files cannot share one stream.
    if (is_standard_stream(args.outDir)) {
        throw Error("-o -",
                    "plot draws a folder of pictures, which cannot go to standard "
                    "output; name a folder");
    }
    DecodeOptions options;
    apply_plugin_to_load(args.plugin, options);
    const ImageFile file = read_image(args.image, options);
    const std::string &name = file.name;
    const plot::Scale scale = args.scale == "each" ? plot::Scale::each : plot::Scale::shared;
    const std::string scaleText =
        scale == plot::Scale::shared ? "one colour scale for all" : "a colour scale each";
    // Decoded and drawn in a child process, as decode does.
    return run_isolated(name, args.timeout, [&](CommandOutput &output) {
        const DecodeResult result = decode_named_image(file.image(), options, name);
        const std::string title = picture_title(args.image, result);
        // Lives inside the child's work, so its clean-up runs when this function ends, also when a
        // drawing throws. It appends to `output.out`, which outlives it.
        Plotter plotter(args.outDir, args.svg, output.out);
        bool skipped = false;
        // Notes a block that failed and goes on, so a bad lens-shading block does not keep the
        // PDAF pictures from being drawn. The exit status then becomes kExitFailed even if other
        // pictures were written.
        const auto skip = [&](const std::string &what, int32_t status) {
            output.err +=
                "zubcal: " + name + ": " + what + " not drawn: " + status_name(status) + '\n';
            skipped = true;
        };

        // A result without this record is passed over silently; a record that is there but not
        // valid is reported through `skip`. The PDAF block below follows the same rule.
        if (result.lsc) {
            if (result.lsc->dataValid == 1) {
                // The image format names no colour for the channels: they
                // are shown by number, in the order the record holds them.
                plot::MapSet set;
                set.title = title + "  LSC channels 0-3 (record order)";
                set.subtitle = "gain tables, " + std::to_string(kLscGridWidth) + " wide x " +
                               std::to_string(kLscGridHeight) + " high as the record holds them; " +
                               scaleText;
                set.scale = scale;
                for (int k = 0; k < LSC_TABLE_COUNT; ++k) {
                    set.maps.push_back(make_map("channel " + std::to_string(k), kLscGridWidth,
                                                kLscGridHeight,
                                                std::span<const float>(result.lsc->gainTables[k])));
                }
                plotter.plot(set, "lsc");
            } else {
                skip("lens shading", result.status.lsStatus);
            }
        }
        if (result.pdaf) {
            const PDAFData &p = *result.pdaf;
            if (p.dataValid == 1) {
                plot::MapSet gains;
                gains.title = title + "  PDAF gain maps";
                gains.subtitle = "left and right; " + scaleText;
                gains.scale = scale;
                // An empty side is mentioned in the normal output and does not change the exit
                // status, unlike a failed block. The other side is still drawn, so pdaf_gain may
                // hold one map; with both sides empty no picture is made.
                const auto gain = [&](const char *side, std::span<const uint16_t> map) {
                    if (map.empty()) {
                        output.out +=
                            std::string("PDAF ") + side + " gain map is empty, not drawn\n";
                    } else {
                        gains.maps.push_back(make_map(side, p.mapWidth, p.mapHeight, map));
                    }
                };
                gain("left", pdaf_left_map(p));
                gain("right", pdaf_right_map(p));
                if (!gains.maps.empty()) {
                    plotter.plot(gains, "pdaf_gain");
                }
                const auto dcc = pdaf_dcc_map(p);
                if (dcc.empty()) {
                    output.out += "PDAF DCC map is empty, not drawn\n";
                } else {
                    // No scale is set here: with a single map, shared and separate scales come to
                    // the same thing.
                    plot::MapSet set;
                    set.title = title + "  PDAF DCC map";
                    set.maps.push_back(make_map("DCC", p.dccWidth, p.dccHeight, dcc));
                    plotter.plot(set, "pdaf_dcc");
                }
            } else {
                skip("PDAF", result.status.pdafStatus);
            }
        }
        return skipped ? kExitFailed : kExitOk;
    });
}

}  // namespace

void add_plot_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<PlotArgs>();
    CLI::App *cmd = app.add_subcommand(
        "plot",
        "Draw the four lens-shading tables (channels 0-3 in record order) as lsc.png, the PDAF "
        "left and right gain maps as pdaf_gain.png and the DCC map as pdaf_dcc.png in DIR (made "
        "when the first picture is drawn). Exit status 1 when a block failed and was not drawn.");
    cmd->add_option("IMAGE", args->image, "Calibration image file (- for standard input)")
        ->required();
    cmd->add_option("-o,--output", args->outDir, "Folder for the pictures (created)")->required();
    // capture_default_str() reads `args->scale` at this moment, so the default must already be in
    // the struct. IsMember refuses other words during parsing, which is why run_plot can treat
    // whatever is not "each" as shared.
    cmd->add_option("--scale", args->scale,
                    "Colour scale of the maps in one picture: shared (the same colour is the "
                    "same value in every map) or each (a scale per map)")
        ->capture_default_str()
        ->check(CLI::IsMember({"shared", "each"}));
    cmd->add_flag("--svg", args->svg, "Write SVG pictures instead of PNG");
    add_plugin_option(*cmd, args->plugin, PluginMeaning::ToLoad);
    add_timeout_option(*cmd, args->timeout);
    // The captured shared pointer keeps the arguments alive after this function returns, as the
    // options above write into them during parsing.
    cmd->callback([args, &exitCode] { exitCode = run_plot(*args); });
}

}  // namespace zubcal::tool
