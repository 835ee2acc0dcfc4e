// zubcal plot IMAGE -o DIR: the lens-shading tables and the PDAF maps as
// heat-map PNGs, drawn from the records the plug-in filled.
#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/record_json.h>

#include <iostream>
#include <memory>
#include <regex>

#include "commands.h"
#include "heatmap_png.h"
#include "plugin_option.h"

namespace zubcal::tool {
namespace {

struct PlotArgs {
    std::string image;
    std::string outDir;
    std::string grid = "17x13";
    std::string plugin;
    int cell = kDefaultCellPixels;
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

class Plotter {
  public:
    Plotter(std::filesystem::path dir, int cell) : dir_(std::move(dir)), cell_(cell) {}

    void plot(const Heatmap &map, const std::string &fileName) {
        const auto file = dir_ / fileName;
        try {
            const PixelSize size = write_heatmap_png(map, cell_, file);
            std::cout << "wrote " << file.string() << "  " << map.width << "x" << map.height
                      << " cells, " << size.width << "x" << size.height << " pixels\n";
        } catch (const std::runtime_error &e) {
            throw ToolError(e.what());
        }
    }

  private:
    std::filesystem::path dir_;
    int cell_;
};

int run_plot(const PlotArgs &args) {
    const auto [gridW, gridH] = parse_grid(args.grid);
    DecodeOptions options;
    apply_plugin_option(args.plugin, options);
    DecodeResult result;
    try {
        result = decode_image(read_image_file(args.image), options);
    } catch (const DecodeError &e) {
        const std::string what = e.what();
        throw ToolError(what.starts_with(args.image) ? what : args.image + ": " + what);
    }
    std::error_code ec;
    std::filesystem::create_directories(args.outDir, ec);
    if (ec) {
        throw ToolError(args.outDir + ": cannot create: " + ec.message());
    }
    Plotter plotter(args.outDir, args.cell);
    bool skipped = false;
    const auto skip = [&](const std::string &what, int32_t status) {
        std::cerr << "zubcal: " << args.image << ": " << what
                  << " not drawn: " << status_name(status) << '\n';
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
                    std::cout << "PDAF " << side << " gain map is empty, not drawn\n";
                    return;
                }
                plotter.plot(
                    make_map(std::string("PDAF ") + side + " gain " + std::to_string(p.mapWidth) +
                                 "x" + std::to_string(p.mapHeight),
                             p.mapWidth, p.mapHeight, map),
                    std::string("pdaf_") + side + "_gain.png");
            };
            gain("left", pdaf_left_map(p));
            gain("right", pdaf_right_map(p));
            const auto dcc = pdaf_dcc_map(p);
            if (dcc.empty()) {
                std::cout << "PDAF DCC map is empty, not drawn\n";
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
}

}  // namespace

void add_plot_command(CLI::App &app, int &exitCode) {
    auto args = std::make_shared<PlotArgs>();
    CLI::App *cmd = app.add_subcommand(
        "plot",
        "Draw the four lens-shading tables (record order) and the PDAF left/right gain maps and "
        "DCC map as heat-map PNGs in DIR. Exit status 1 when a block failed and was not drawn.");
    cmd->add_option("IMAGE", args->image, "Calibration image file")->required();
    cmd->add_option("-o,--output", args->outDir, "Folder for the PNG files (created)")->required();
    cmd->add_option("--grid", args->grid, "Lens-shading grid, WxH with W*H = 221")
        ->capture_default_str();
    cmd->add_option("--cell", args->cell, "Pixels per map cell")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    cmd->add_option("--plugin", args->plugin, kPluginOptionHelp);
    cmd->callback([args, &exitCode] { exitCode = run_plot(*args); });
}

}  // namespace zubcal::tool
