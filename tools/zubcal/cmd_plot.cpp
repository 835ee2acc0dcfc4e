// zubcal plot IMAGE -o DIR: the lens-shading tables and the PDAF maps as
// heat-map PNGs, drawn from the records the plug-in filled.
#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/record_json.h>
#include <zub_cal_host/text_escape.h>

#include <memory>
#include <regex>

#include "commands.h"
#include "heatmap_png.h"
#include "image_file.h"
#include "isolated_run.h"
#include "output_file.h"
#include "plugin_option.h"

namespace zubcal::tool {
namespace {

struct PlotArgs {
    std::string image;
    std::string outDir;
    std::string grid = "17x13";
    std::string plugin;
    int cell = kDefaultCellPixels;
    double timeout = kDefaultTimeoutSeconds;
};

std::pair<int, int> parse_grid(const std::string &text) {
    static const std::regex form(R"(([0-9]{1,3})x([0-9]{1,3}))");
    std::smatch m;
    if (std::regex_match(text, m, form)) {
        const int w = std::stoi(m[1]);
        const int h = std::stoi(m[2]);
        if (w * h == LSC_TABLE_ENTRIES) {
            return {w, h};
        }
    }
    throw ToolError("--grid " + text + ": need WxH with W*H = " +
                    std::to_string(LSC_TABLE_ENTRIES) + " (17x13, 13x17, 221x1 or 1x221)");
}

template <class T>
Heatmap make_map(std::string title, int w, int h, std::span<const T> values) {
    return {std::move(title), w, h, std::vector<double>(values.begin(), values.end())};
}

// Writes the PNGs into a folder made only when the first one is drawn, each
// PNG whole or not at all. A plot that draws nothing, or fails, takes away
// the folders it made.
class Plotter {
  public:
    Plotter(std::filesystem::path dir, int cell, std::string &out)
        : dir_(std::move(dir)), cell_(cell), out_(out) {}
    ~Plotter() {
        if (drawn_) {
            return;
        }
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            std::error_code ignored;
            std::filesystem::remove(*it, ignored);  // only when still empty
        }
    }
    Plotter(const Plotter &) = delete;
    Plotter &operator=(const Plotter &) = delete;

    void plot(const Heatmap &map, const std::string &fileName) {
        make_folder();
        const auto file = dir_ / fileName;
        OutputFile png(file);
        PixelSize size;
        try {
            size = write_heatmap_png(map, cell_, png.writing_path());
        } catch (const std::runtime_error &e) {
            // The encoder names the temporary file; the user knows the final one.
            const std::string what = e.what();
            const std::string writing = png.writing_path().string();
            throw ToolError(file_name_text(file) + (what.starts_with(writing)
                                                        ? what.substr(writing.size())
                                                        : ": cannot write"));
        }
        png.commit();
        drawn_ = true;
        out_ += "wrote " + file_name_text(file) + "  " + std::to_string(map.width) + "x" +
                std::to_string(map.height) + " cells, " + std::to_string(size.width) + "x" +
                std::to_string(size.height) + " pixels\n";
    }

  private:
    void make_folder() {
        if (folderReady_) {
            return;
        }
        std::vector<std::filesystem::path> missing;
        std::error_code ec;
        for (auto p = dir_; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) {
                break;
            }
        }
        std::filesystem::create_directories(dir_, ec);
        if (ec) {
            throw ToolError(file_name_text(dir_) + ": cannot create: " + ec.message());
        }
        made_.assign(missing.rbegin(), missing.rend());
        folderReady_ = true;
    }

    std::filesystem::path dir_;
    int cell_;
    std::string &out_;
    bool folderReady_ = false;
    bool drawn_ = false;
    std::vector<std::filesystem::path> made_;  // outermost first
};

int run_plot(const PlotArgs &args) {
    // Plain variables rather than a structured binding: the decode's lambda
    // captures them, which clang does not allow for bindings before C++20's
    // rule reached it.
    const std::pair<int, int> grid = parse_grid(args.grid);
    const int gridW = grid.first, gridH = grid.second;
    DecodeOptions options;
    apply_plugin_option(args.plugin, options);
    const std::string name = file_name_text(args.image);
    const std::vector<uint8_t> image = read_image(args.image, options);
    // Decoded and drawn in a child process, as decode does.
    return run_isolated(name, args.timeout, [&](CommandOutput &output) {
        const DecodeResult result = decode_named_image(image, options, name);
        Plotter plotter(args.outDir, args.cell, output.out);
        bool skipped = false;
        const auto skip = [&](const std::string &what, int32_t status) {
            output.err +=
                "zubcal: " + name + ": " + what + " not drawn: " + status_name(status) + '\n';
            skipped = true;
        };

        if (result.lsc) {
            if (result.lsc->dataValid == 1) {
                for (int k = 0; k < LSC_TABLE_COUNT; ++k) {
                    const std::string title = "LSC table " + std::to_string(k) + " " +
                                              std::to_string(gridW) + "x" + std::to_string(gridH);
                    plotter.plot(make_map(title, gridW, gridH,
                                          std::span<const float>(result.lsc->gainTables[k])),
                                 "lsc_table_" + std::to_string(k) + ".png");
                }
            } else {
                skip("lens shading", result.status.lsStatus);
            }
        }
        if (result.pdaf) {
            const PDAFData &p = *result.pdaf;
            if (p.dataValid == 1) {
                const auto gain = [&](const char *side, std::span<const uint16_t> map) {
                    if (map.empty()) {
                        output.out +=
                            std::string("PDAF ") + side + " gain map is empty, not drawn\n";
                        return;
                    }
                    plotter.plot(
                        make_map(std::string("PDAF ") + side + " gain " +
                                     std::to_string(p.mapWidth) + "x" + std::to_string(p.mapHeight),
                                 p.mapWidth, p.mapHeight, map),
                        std::string("pdaf_") + side + "_gain.png");
                };
                gain("left", pdaf_left_map(p));
                gain("right", pdaf_right_map(p));
                const auto dcc = pdaf_dcc_map(p);
                if (dcc.empty()) {
                    output.out += "PDAF DCC map is empty, not drawn\n";
                } else {
                    plotter.plot(make_map("PDAF DCC " + std::to_string(p.dccWidth) + "x" +
                                              std::to_string(p.dccHeight),
                                          p.dccWidth, p.dccHeight, dcc),
                                 "pdaf_dcc.png");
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
        "Draw the four lens-shading tables (record order) and the PDAF left/right gain maps and "
        "DCC map as heat-map PNGs in DIR (made when the first picture is drawn). Exit status 1 "
        "when a block failed and was not drawn.");
    cmd->add_option("IMAGE", args->image, "Calibration image file")->required();
    cmd->add_option("-o,--output", args->outDir, "Folder for the PNG files (created)")->required();
    cmd->add_option("--grid", args->grid, "Lens-shading grid, WxH with W*H = 221")
        ->capture_default_str();
    cmd->add_option("--cell", args->cell, "Pixels per map cell")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    cmd->add_option("--plugin", args->plugin, kPluginOptionHelp);
    add_timeout_option(*cmd, args->timeout);
    cmd->callback([args, &exitCode] { exitCode = run_plot(*args); });
}

}  // namespace zubcal::tool
