// zubcal: decode, check, build and plot camera calibration images, always
// through the real plug-in loaded the way the HAL loads it.
#include <zub_cal_host/core/text_escape.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>

#include "commands.h"
#include "output_file.h"

#ifndef ZUBCAL_VERSION
#define ZUBCAL_VERSION "unknown"
#endif

namespace {

using namespace zubcal::tool;

size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> subcommand_names(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
        names.push_back(sub->get_name());
    }
    return names;
}

// The name among `names` that `word` was probably meant to be: two edits
// at most is a typing slip; else a name that `word` begins. Empty if none.
std::string nearest_name(const std::string &word, const std::vector<std::string> &names) {
    std::string nearest;
    size_t best = 3;
    for (const auto &name : names) {
        const size_t d = edit_distance(word, name);
        if (d < best) {
            best = d;
            nearest = name;
        }
    }
    for (const auto &name : names) {
        if (nearest.empty() && word.size() >= 2 && name.starts_with(word)) {
            nearest = name;
        }
    }
    return nearest;
}

std::string did_you_mean(const std::string &nearest) {
    return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

// CLI11 says only "A subcommand is required" for a word it does not know;
// like git, name the word and the nearest subcommand.
void check_subcommand_word(const CLI::App &app, const std::string &word) {
    const auto names = subcommand_names(app);
    if (word == "help" || std::find(names.begin(), names.end(), word) != names.end()) {
        return;
    }
    throw CLI::ValidationError("unknown subcommand '" + zubcal::printable_text(word) + "'" +
                               did_you_mean(nearest_name(word, names)));
}

// Every name the options of `cmd` go by ("--jsonl", "-j").
std::vector<std::string> option_names(const CLI::App &cmd) {
    std::vector<std::string> names;
    for (const CLI::Option *option : cmd.get_options()) {
        for (const auto &name : option->get_lnames()) names.push_back("--" + name);
        for (const auto &name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// CLI11 says "The following argument was not expected: --json"; name the
// option it was probably meant to be. The first word that looks like an
// option of none of the subcommand's names, or empty.
std::string unknown_option_text(const CLI::App &cmd, const std::vector<std::string> &words) {
    const auto names = option_names(cmd);
    for (const auto &word : words) {
        if (word == "--") {
            break;
        }
        const bool isLong = word.starts_with("--") && word.size() > 2;
        const bool isShort = !isLong && word.size() > 1 && word[0] == '-' &&
                             std::isalpha(static_cast<unsigned char>(word[1]));
        if (!isLong && !isShort) {
            continue;  // a value: "-", a number, a file name
        }
        const std::string name = isLong ? word.substr(0, word.find('=')) : word.substr(0, 2);
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            continue;
        }
        const std::string nearest = name.size() >= 4 ? nearest_name(name, names) : std::string();
        return "unknown option '" + zubcal::printable_text(name) + "'" + did_you_mean(nearest);
    }
    return {};
}

// `zubcal help [SUBCOMMAND]`: the page --help prints.
int print_help(CLI::App &app, const std::vector<std::string> &words) {
    if (words.empty()) {
        std::cout << app.help();
        return kExitOk;
    }
    check_subcommand_word(app, words[0]);
    if (words[0] == "help") {
        std::cout << app.help();
        return kExitOk;
    }
    std::cout << app.get_subcommand(words[0])->help(app.get_name());
    return kExitOk;
}

int run(int argc, char **argv) {
    CLI::App app{
        "Decode, verify, compose, seal, describe, plot, batch-check, diff and report camera "
        "calibration images through the real plug-ins, read what they logged on a device "
        "(logcat) and keep a lot history (history). `zubcal help SUBCOMMAND` or "
        "`zubcal SUBCOMMAND --help` describes each.",
        "zubcal"};
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", "zubcal " ZUBCAL_VERSION, "Print the version and exit");
    int exitCode = kExitOk;
    add_decode_command(app, exitCode);
    add_verify_command(app, exitCode);
    add_compose_command(app, exitCode);
    add_seal_command(app, exitCode);
    add_plot_command(app, exitCode);
    add_batch_command(app, exitCode);
    add_diff_command(app, exitCode);
    add_report_command(app, exitCode);
    add_describe_command(app, exitCode);
    add_logcat_command(app, exitCode);
    add_history_command(app, exitCode);
    try {
        if (argc > 1 && argv[1][0] != '-') {
            check_subcommand_word(app, argv[1]);
            if (std::string_view(argv[1]) == "help") {
                return print_help(app, std::vector<std::string>(argv + 2, argv + argc));
            }
        }
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Help and version print and succeed; every other parse error is a
        // usage error told in one line, pointing to the subcommand's help.
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        const CLI::App *cmd = nullptr;
        for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
            if (argc > 1 && sub->get_name() == argv[1]) {
                cmd = sub;
            }
        }
        std::string what = e.what();
        if (cmd != nullptr) {
            const std::string unknown =
                unknown_option_text(*cmd, std::vector<std::string>(argv + 2, argv + argc));
            if (!unknown.empty()) {
                what = cmd->get_name() + ": " + unknown;
            }
        }
        std::cerr << "zubcal: " << what << " (see zubcal "
                  << (cmd != nullptr ? cmd->get_name() + " " : std::string()) << "--help)\n";
        return kExitUsage;
    }
    return exitCode;
}

}  // namespace

int main(int argc, char **argv) {
    route_standard_output();
    int exitCode = kExitUsage;
    std::string error;
    try {
        exitCode = run(argc, argv);
    } catch (const zubcal::Error &e) {
        error = e.what();
    } catch (const std::filesystem::filesystem_error &e) {
        error = zubcal::file_name_text(e.path1()) + ": " + e.code().message();
    } catch (const std::bad_alloc &) {
        error = "out of memory";
    } catch (const std::exception &e) {
        error = zubcal::printable_text(e.what());
    }
    // What was printed before an error comes first, and a lost write counts.
    try {
        check_standard_output();
    } catch (const zubcal::Error &e) {
        std::cerr << "zubcal: " << e.what() << '\n';
        exitCode = kExitUsage;
    }
    if (!error.empty()) {
        std::cerr << "zubcal: " << error << '\n';
        return kExitUsage;
    }
    return exitCode;
}
