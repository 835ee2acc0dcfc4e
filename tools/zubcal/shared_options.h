// The options several subcommands take, each declared here once with its
// meaning; a subcommand adds the ones it needs.
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>
#include <zub_cal_host/load/decode_options.h>
#include <zub_cal_host/load/fresh_plugin.h>
#include <zub_cal_host/run/lot_run.h>

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::tool {

// What --plugin names on a subcommand. The one option name has three
// meanings, kept apart so that no subcommand takes another's values.
enum class PluginMeaning {
    // The plug-in to load and decode with: a kind's short name, or the
    // path of a plug-in file (decode, diff, plot, batch, report).
    ToLoad,
    // The image's kind, for a subcommand that loads nothing (describe,
    // seal); `help` there is the subcommand's own words.
    ImageKind,
    // The plug-in whose reading verify predicts: a kind's short name, or a
    // file of either kind, known by its file name.
    ToPredict,
};
// Adds --plugin in `meaning`; `help` is the option's help for an ImageKind
// and ignored otherwise.
void add_plugin_option(CLI::App &cmd, std::string &value, PluginMeaning meaning,
                       const std::string &help = {});

// --plugin as ToLoad: a kind's short name in any case, else a plug-in file,
// which must exist (Error "--plugin NAME").
void apply_plugin_to_load(const std::string &value, DecodeOptions &options);
// --plugin as ToPredict: none for an empty value; Error "--plugin NAME"
// for a value that names neither kind.
std::optional<PluginKind> plugin_to_predict(const std::string &value);

// --timeout SECONDS on every subcommand that runs a plug-in: how long one
// image's decode may take before it is stopped. Sets `seconds` to the
// default first.
void add_timeout_option(CLI::App &cmd, double &seconds);

// --offset and --length on the subcommands that read a whole-chip dump.
void add_image_place_options(CLI::App &cmd, DecodeOptions &options);

// --json, in the subcommand's words.
void add_json_option(CLI::App &cmd, bool &json, const std::string &help);

// The options every lot command (batch, report) takes.
struct LotOptions {
    std::vector<std::string> globs;  // --glob
    int jobs = 1;                    // -j, --jobs
    bool reload = false;             // --reload
    std::string plugin;              // --plugin, ToLoad
    double timeout = 0;              // --timeout

    LotRunSetup setup() const;
};

// Adds -j, --reload, --glob and --plugin, in that order; `reloadHelp` tells
// --reload in the command's words. --timeout is added apart
// (add_timeout_option), after the command's own options, where its help
// has it.
void add_lot_options(CLI::App &cmd, LotOptions &options, const std::string &reloadHelp);

}  // namespace zubcal::tool
