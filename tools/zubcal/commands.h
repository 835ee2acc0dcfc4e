// The subcommands of zubcal. Each file adds one subcommand to the app; its
// callback stores the exit status in `exitCode`.
#pragma once

#include <zub_cal_host/core/error.h>

#include <CLI/CLI.hpp>
#include <string>

namespace zubcal::tool {

// Every block OK / some block failed / the command could not do its work.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

void add_decode_command(CLI::App &app, int &exitCode);
void add_verify_command(CLI::App &app, int &exitCode);
void add_compose_command(CLI::App &app, int &exitCode);
void add_seal_command(CLI::App &app, int &exitCode);
void add_plot_command(CLI::App &app, int &exitCode);
void add_batch_command(CLI::App &app, int &exitCode);
void add_diff_command(CLI::App &app, int &exitCode);
void add_report_command(CLI::App &app, int &exitCode);
void add_describe_command(CLI::App &app, int &exitCode);
void add_logcat_command(CLI::App &app, int &exitCode);
void add_history_command(CLI::App &app, int &exitCode);

}  // namespace zubcal::tool
