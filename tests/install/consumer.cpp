// Decodes the image named on the command line with the installed plug-ins
// and prints the plug-in and whether every block was OK; then opens a new
// lot history in the SQLite file named second and prints how many lots it
// holds.
#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/image_file.h>

#include <iostream>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: consumer IMAGE HISTORY.db\n";
        return 2;
    }
    zubcal::DecodeOptions options;
    const auto image = zubcal::read_image_file(argv[1], zubcal::image_size_limit(options));
    const auto kind = zubcal::plugin_for_image_size(image.size());
    if (!kind) {
        std::cerr << argv[1] << ": no plug-in takes " << image.size() << " bytes\n";
        return 2;
    }
    options.pluginFile = std::filesystem::path(PLUGIN_DIR) / zubcal::plugin_info(*kind).fileName;
    const zubcal::DecodeResult result = zubcal::decode_image(image, options);
    std::cout << result.pluginName << ' ' << (result.allOk() ? "OK" : "FAILED") << '\n';
    const auto history = zubcal::history::open_history(argv[2]);
    std::cout << zubcal::history::history_lots(*history).size() << " lots\n";
    return result.allOk() ? 0 : 1;
}
