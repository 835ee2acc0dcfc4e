// zubcal: decode, check, build and plot camera calibration images, always
// through the real plug-in loaded the way the HAL loads it.
#include <iostream>

#include "commands.h"

int main(int argc, char **argv) {
    using namespace zubcal::tool;
    CLI::App app{
        "Decode, verify, compose, seal, plot and batch-check camera calibration images "
        "through the real plug-ins.",
        "zubcal"};
    app.require_subcommand(1);
    int exitCode = kExitOk;
    add_decode_command(app, exitCode);
    add_verify_command(app, exitCode);
    add_compose_command(app, exitCode);
    add_seal_command(app, exitCode);
    add_plot_command(app, exitCode);
    add_batch_command(app, exitCode);
    add_diff_command(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Help prints and succeeds; every other parse error is a usage error
        // told in one line.
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        std::cerr << "zubcal: " << e.what() << " (see zubcal --help)\n";
        return kExitUsage;
    } catch (const std::exception &e) {
        std::cerr << "zubcal: " << e.what() << '\n';
        return kExitUsage;
    }
    return exitCode;
}
