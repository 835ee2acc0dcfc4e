/*
 * Binds command-line options to variables the caller owns and turns the text of --plugin into
 * decode options or a plug-in kind. CLI11 fills the bound variables while it parses, so they must
 * still exist then, and the functions that interpret a value belong after the parse. Defaults are
 * stored in the variables before their options are added, so that the help text shows them.
 */
#include "shared_options.h"

#include <sys/stat.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin_choice.h>
#include <zub_cal_host/run/lot_inputs.h>

#include <filesystem>

namespace zubcal::tool {
namespace {

std::string plugin_help(PluginMeaning meaning, const std::string &help) {
    switch (meaning) {
        case PluginMeaning::ToLoad:
            return "Plug-in to load: " + kind_names_text(", ") +
                   ", or the path of a plug-in file (default: chosen by image size)";
        case PluginMeaning::ImageKind:
            return help;
        case PluginMeaning::ToPredict:
            return "Plug-in whose reading to predict: " + kind_names_text(", ") +
                   " or a file of either (default: chosen by image size); an image of "
                   "another size is refused by every decoder";
    }
    // Each enumerator returns above; this covers a value outside the enum.
    return help;
}

void add_glob_option(CLI::App &cmd, std::vector<std::string> &globs) {
    // An option bound to a vector would otherwise take the words after it too: in `--glob '*.bin'
    // lot1`, lot1 is left for the command's other arguments.
    cmd.add_option("--glob", globs,
                   "Take only the files found in folders whose name matches PATTERN ('*.bin'), "
                   "or whose path below the folder does for a PATTERN with a '/'; repeat for "
                   "more patterns. Files named on the command line are always taken")
        ->allow_extra_args(false)
        ->type_name("PATTERN");
}

}  // namespace

void add_plugin_option(CLI::App &cmd, std::string &value, PluginMeaning meaning,
                       const std::string &help) {
    cmd.add_option(std::string(kPluginChoice.option), value, plugin_help(meaning, help));
}

// Sets either the kind or the plug-in file; an empty value leaves the options as they were. A
// kind's name is tried first, so it wins over a file of the same name in the current folder.
void apply_plugin_to_load(const std::string &value, DecodeOptions &options) {
    if (value.empty()) {
        return;
    }
    if (auto kind = plugin_kind_named(value)) {
        options.kind = kind;
        return;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted, while a folder or a
    // device is refused.
    if (::stat(value.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Error(std::string(kPluginChoice.option) + " " + file_name_text(value),
                    "no such plug-in; give " + kind_names_text(", ") +
                        ", or the path of a plug-in file (.so)");
    }
    options.pluginFile = value;
}

std::optional<PluginKind> plugin_to_predict(const std::string &value) {
    if (value.empty()) {
        return std::nullopt;
    }
    auto kind = plugin_kind_named(value);
    if (!kind) {
        // Only the last part of the path is looked up, so the folder plays no role and the file is
        // neither opened nor required to exist.
        kind = plugin_by_name(std::filesystem::path(value).filename().string());
    }
    if (!kind) {
        throw Error(std::string(kPluginChoice.option) + " " + file_name_text(value),
                    "not a plug-in whose reading verify knows; give " + kind_names_text(", ") +
                        ", or the path of either's file");
    }
    return kind;
}

void add_timeout_option(CLI::App &cmd, double &seconds) {
    // Must come before capture_default_str(), which records the value held at that moment; it also
    // replaces the 0 that LotOptions starts with.
    seconds = kDefaultTimeoutSeconds;
    cmd.add_option("--timeout", seconds,
                   "Seconds one image's decode may take before it is stopped as hung")
        ->capture_default_str()
        ->check(CLI::Range(kMinTimeoutSeconds, kMaxTimeoutSeconds));
}

void add_image_place_options(CLI::App &cmd, DecodeOptions &options) {
    cmd.add_option(std::string(kOffsetChoice.option), options.offset,
                   "The image starts this many bytes into the file (a whole-chip dump)")
        ->check(CLI::Range(uint64_t{0}, uint64_t{kNamedPluginImageLimit}));
    // Zero is refused as a usage error; leaving the option out is how to ask for the default size.
    cmd.add_option(std::string(kLengthChoice.option), options.length,
                   "The image's size in the file (default: the size of the kind --plugin "
                   "names, else the rest of the file)")
        ->check(CLI::Range(uint64_t{1}, uint64_t{kNamedPluginImageLimit}));
}

void add_json_option(CLI::App &cmd, bool &json, const std::string &help) {
    cmd.add_flag("--json", json, help);
}

LotRunSetup LotOptions::setup() const {
    // Copies the values as they stand, so call it once parsing is done; without --reload the
    // plug-in's state is restored instead.
    return {jobs, timeout, reload ? PluginRenewal::Reload : PluginRenewal::RestoreState};
}

void add_lot_options(CLI::App &cmd, LotOptions &options, const std::string &reloadHelp) {
    options.jobs = default_jobs();
    cmd.add_option("-j,--jobs", options.jobs,
                   "Worker processes decoding images at once (default: one per core)")
        ->capture_default_str()
        ->check(CLI::Range(1, kMaxJobs));
    cmd.add_flag("--reload", options.reload, reloadHelp);
    add_glob_option(cmd, options.globs);
    add_plugin_option(cmd, options.plugin, PluginMeaning::ToLoad);
}

}  // namespace zubcal::tool
