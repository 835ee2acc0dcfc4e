// zubcal history lots|serial|repeats DB: what the lot history holds, as
// text tables or JSON.
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/history/trend_json.h>
#include <zub_cal_host/history/trend_text.h>
#include <zub_cal_host/text/batch_columns.h>
#include <zub_cal_host/text/number_text.h>
#include <zub_cal_host/text/record_json.h>
#include <zub_cal_host/text/text_table.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands.h"
#include "history_charts.h"
#include "shared_options.h"

namespace zubcal::tool {
namespace {

// CLI11 fills one of these for the chosen subcommand, which hands it whole to its run function. A
// field the subcommand has no option for keeps its default, so `serial` stays empty outside
// `serial`, `since` outside `repeats`, and `all` stays false outside `trend`.
struct HistoryArgs {
    std::string db, serial, since, parameter;
    DatabaseOptions database;
    bool json = false, all = false;
    TrendOptions trend;
};

// An empty `copyOf` is written as JSON null, so a reader can tell "no copy" from a lot name
// without comparing strings; the text table shows "-" for the same case.
Json lot_json(const history::LotRecord &lot) {
    return {{"name", lot.name},
            {"station", lot.station},
            {"date", lot.date},
            {"importedAt", lot.importedAt},
            {"images", lot.images},
            {"passed", lot.passed},
            {"yield", lot.yield()},
            {"filesOfNoImageSize", lot.filesOfNoImageSize},
            {"copyOf", lot.copyOf.empty() ? Json() : Json(lot.copyOf)}};
}

// `status` and `values` are sparse: a status word with no text and a parameter with no value get
// no key at all. A reader has to take a missing key as "not stored", not as an error. `sha256` is
// different: its key stays, with null when the text is empty.
Json image_json(const history::StoredImage &m) {
    Json status = Json::object(), values = Json::object();
    // `m.status` and `kStatusWords` are parallel, so the same index must mean the same word in
    // both, and the name table must be at least as long as the stored list.
    for (size_t w = 0; w < m.status.size(); ++w) {
        if (!m.status[w].empty()) status[std::string(kStatusWords[w].name)] = m.status[w];
    }
    // The test asks whether a value is present, not whether it differs from zero, so a stored 0 is
    // still written.
    for (size_t p = 0; p < kLotParameterCount; ++p) {
        if (m.values[p]) values[std::string(kLotParameters[p].name)] = *m.values[p];
    }
    return {{"lot", m.lot.name},
            {"station", m.lot.station},
            {"date", m.lot.date},
            {"importedAt", m.lot.importedAt},
            {"file", m.file},
            {"fileSize", m.fileSize},
            {"sha256", m.sha256.empty() ? Json(nullptr) : Json(m.sha256)},
            {"plugin", m.plugin},
            {"serial", m.serial},
            {"ok", m.ok},
            {"status", status},
            {"values", values}};
}

// With the default error handler, dump() throws on a string that is not valid UTF-8. Serials and
// file names come from stored data, so `replace` puts U+FFFD in place of the bad bytes and the
// rest of the document still comes out.
void print_json(const Json &j) {
    std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

int run_lots(const HistoryArgs &args) {
    const auto db = open_existing_history(args.db, args.database);
    const auto lots = history::history_lots(*db);
    if (args.json) {
        Json all = Json::array();
        for (const auto &lot : lots) all.push_back(lot_json(lot));
        print_json(all);
        return kExitOk;
    }
    // The header and the rows below are matched by position: nine names here, nine cells in
    // t.add(). A new column has to go into both at the same place.
    TextTable t({"lot", "station", "date", "imported", "images", "passed", "yield", "not images",
                 "copy of"});
    for (const auto &lot : lots) {
        t.add({lot.name, lot.station, lot.date, lot.importedAt, std::to_string(lot.images),
               std::to_string(lot.passed), percent_text(lot.passed, lot.images),
               std::to_string(lot.filesOfNoImageSize), lot.copyOf.empty() ? "-" : lot.copyOf});
    }
    std::cout << t.render("") << count_text(lots.size(), "lot", "lots") << " in " << db->name()
              << '\n';
    // Listing is no verdict: a history without lots prints a count of 0 and still ends with
    // kExitOk.
    return kExitOk;
}

// How the repeats compare serials, as their output says it.
constexpr std::string_view kSerialsCompared =
    "serials compared trimmed and case-insensitively (ASCII letters)";

// The images of one serial or of one repeat, oldest first; with
// `withSerial`, each image's serial as stored (a repeat's images may spell
// it differently).
std::string images_table(const std::vector<history::StoredImage> &images, bool withValues,
                         bool withSerial = false) {
    // The optional columns are added here in the same order as the cells of a row further down:
    // fixed columns, serial, status words, values. Both sides test the same two flags, so a
    // changed order or condition must be changed in both places.
    std::vector<std::string> header{"date", "lot", "station", "file", "plugin", "sha256"};
    if (withSerial) header.emplace_back("serial");
    for (size_t w = 0; w < kStatusColumnCount; ++w) header.emplace_back(kStatusWords[w].name);
    if (withValues) header.emplace_back("values");
    TextTable t(header);
    for (const auto &m : images) {
        // The hash is cut to its first 12 characters to keep the table narrow; image_json gives it
        // in full. An empty hash gives an empty cell, since substr(0, 12) on an empty string is
        // valid.
        std::vector<std::string> row{m.lot.date, m.lot.name, m.lot.station,
                                     m.file,     m.plugin,   m.sha256.substr(0, 12)};
        if (withSerial) row.push_back(printable_text(m.serial));
        for (size_t w = 0; w < kStatusColumnCount; ++w) {
            row.push_back(m.status[w].empty() ? "-" : m.status[w]);
        }
        if (withValues) {
            // Collects the present parameters as "name=value" pairs in one cell. The empty test
            // puts a space between pairs but none before the first; an image without values leaves
            // the cell blank.
            std::string values;
            for (size_t p = 0; p < kLotParameterCount; ++p) {
                if (!m.values[p]) continue;
                values += (values.empty() ? "" : " ") + std::string(kLotParameters[p].name) + "=" +
                          number_text(*m.values[p]);
            }
            row.push_back(values);
        }
        t.add(row);
    }
    return t.render("  ");
}

// A serial that no image carries is an answer, not a failure: the text form prints a count of 0
// and leaves the table out, the JSON form gives an empty `images` array, and both end with
// kExitOk.
int run_serial(const HistoryArgs &args) {
    const auto db = open_existing_history(args.db, args.database);
    const auto images = history::serial_images(*db, args.serial);
    if (args.json) {
        Json all = Json::array();
        for (const auto &m : images) all.push_back(image_json(m));
        print_json({{"serial", args.serial}, {"images", all}});
        return kExitOk;
    }
    std::cout << "Serial " << printable_text(args.serial) << ": "
              << count_text(images.size(), "image", "images") << " in " << db->name() << '\n';
    if (!images.empty()) std::cout << images_table(images, true);
    return kExitOk;
}

int run_repeats(const HistoryArgs &args) {
    const auto db = open_existing_history(args.db, args.database);
    // An empty `since` means the option was not given and skips the check. Any other text must
    // parse as a time before it reaches the query. The database is already open here, so a
    // database error is reported ahead of a bad date.
    if (!args.since.empty() && !history::iso_time(args.since)) {
        throw Error(args.since, "not a date: give YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC)");
    }
    const auto repeats = history::serial_repeats(*db, args.since);
    if (args.json) {
        Json all = Json::array();
        for (const auto &r : repeats) {
            Json images = Json::array();
            for (const auto &m : r.images) images.push_back(image_json(m));
            all.push_back({{"plugin", r.plugin},
                           {"serial", r.serial},
                           {"count", r.images.size()},
                           {"distinctContents", r.distinctContents},
                           {"sameBytes", r.distinctContents == 1},
                           {"importedAgain", r.importedAgain()},
                           {"images", images}});
        }
        print_json(
            {{"serialsCompared", "trimmed, ASCII letters case-insensitive"}, {"repeats", all}});
    } else {
        uint64_t sameBytes = 0;
        for (const auto &r : repeats) {
            // The comparison adds 1 or 0, so this counts the repeats whose images all share one
            // content.
            sameBytes += r.distinctContents == 1;
            // Compares the spellings exactly, though the grouping ignores case and outer spaces. A
            // repeat told as "AB12" with one image stored as "ab12" sets this and gets the serial
            // column; when all images match the heading, the column would add nothing.
            const bool spelledApart = std::ranges::any_of(
                r.images, [&](const history::StoredImage &m) { return m.serial != r.serial; });
            // One heading line per repeat, then its table. With distinctContents 1 it says "one
            // file's bytes imported again". With distinctContents 2 and importedAgain() 1 it says
            // "2 different images and 1 the same bytes as another imported again".
            std::cout << (r.plugin.empty() ? "" : r.plugin + " ") << "serial "
                      << printable_text(r.serial) << ": "
                      << count_text(r.images.size(), "image", "images") << ", "
                      << (r.distinctContents == 1
                              ? std::string("one file's bytes imported again")
                              : count_text(r.distinctContents, "different image",
                                           "different images"))
                      << (r.distinctContents > 1 && r.importedAgain() > 0
                              ? " and " + std::to_string(r.importedAgain()) +
                                    " the same bytes as another imported again"
                              : std::string())
                      << '\n'
                      << images_table(r.images, false, spelledApart);
        }
        std::cout << count_text(repeats.size(), "repeated serial", "repeated serials");
        // `sameBytes` grows by at most one per repeat, so the unsigned subtraction cannot wrap.
        // Five repeats of which two are same-byte ones give "2 the same bytes imported again, 3 on
        // different images".
        if (!repeats.empty()) {
            std::cout << " (" << sameBytes << " the same bytes imported again, "
                      << repeats.size() - sameBytes << " on different images)";
        }
        std::cout << " in " << db->name() << ", " << kSerialsCompared << '\n';
    }
    // Finding a repeat is what this command warns of, so a script can test the exit status alone.
    // Repeats of the same bytes count too, and the status does not depend on the output format.
    return repeats.empty() ? kExitOk : kExitFailed;
}

int run_trend(const HistoryArgs &args) {
    // True when both or neither were given. With --all and a name it is true == true, with neither
    // it is false == false; both throw. Exactly one of the two gets past.
    if (args.all == !args.parameter.empty()) {
        throw Error("history trend", "name one parameter or give --all");
    }
    std::vector<LotParameter> parameters;
    // The name must match exactly, including case. With --all every index is taken, in table
    // order.
    for (LotParameter p = 0; p < kLotParameterCount; ++p) {
        if (args.all || kLotParameters[p].name == args.parameter) parameters.push_back(p);
    }
    // A misspelt name is refused here, before the database is opened.
    if (parameters.empty()) {
        throw Error(args.parameter, "no such lot parameter");
    }
    const auto db = open_existing_history(args.db, args.database);
    const history::TrendSettings settings = args.trend.settings();
    auto lots = history::history_lots(*db);
    // Has to come before `lots` is moved into the yield chart below. The same settings then go to
    // the parameter charts and the yield chart, so both work from the same choices.
    check_excluded_lots(lots, settings);
    const auto charts = history_charts(*db, parameters, settings, args.all);
    // The yield is the lot's, not a parameter's: charted with all of them.
    std::optional<history::YieldChart> yield;
    if (args.all) yield = history::yield_chart(std::move(lots), settings);
    if (args.json) {
        print_json(history::trend_json(charts, yield));
    } else {
        std::cout << history::trend_text(charts, yield);
    }
    // The verdict takes in the yield chart as well, when there is one, and is the same for text
    // and JSON output.
    return history::trend_verdict(charts, yield).anyBreak() ? kExitFailed : kExitOk;
}

}  // namespace

// Only registers options and callbacks; the work runs when CLI11 parses the command line.
// `exitCode` is kept by reference in the callbacks, so the caller's variable must live until
// parsing is over.
void add_history_command(CLI::App &app, int &exitCode) {
    CLI::App *cmd = app.add_subcommand(
        "history",
        "What the lot history (batch --db, report --db) holds: its lots, one serial's images in "
        "every lot, the serials carried by more than one image, and control charts of the "
        "parameters over the lots. Exit status 1 when repeated serials or rule breaks are "
        "found, 2 on usage or database errors.");
    cmd->require_subcommand(1);
    // Builds what the four subcommands share: the DB argument, --json, the database options and
    // the callback. It returns the subcommand with its arguments so that the caller can add its
    // own options to the same object.
    const auto add = [&](const char *name, const char *help, auto run) {
        // The options write through references into this object after this function has returned.
        // The callback's copy of the shared pointer keeps it alive until then, and each subcommand
        // has its own.
        auto args = std::make_shared<HistoryArgs>();
        CLI::App *sub = cmd->add_subcommand(name, help);
        sub->add_option("DB", args->db, "The history: a SQLite file or a postgresql:// URI")
            ->required();
        add_json_option(*sub, args->json, "Write JSON instead of a table");
        add_database_options(*sub, args->database);
        sub->callback([args, run, &exitCode] { exitCode = run(*args); });
        return std::pair(sub, args);
    };
    add("lots",
        "The lots by their date, oldest first: name, station, date, import time, images, yield",
        run_lots);
    auto [serial, serialArgs] =
        add("serial", "Every image of one serial number in every lot, oldest first", run_serial);
    // Positional arguments are filled in the order they were added, so SERIAL comes after the DB
    // that `add` has already registered.
    serial
        ->add_option("SERIAL", serialArgs->serial,
                     "The serial number (spaces around it and the case of its letters do not "
                     "matter)")
        ->required();
    auto [repeats, repeatsArgs] =
        add("repeats",
            "Serial numbers carried by more than one image across all lots (compared trimmed and "
            "case-insensitively, as history serial does), with their lots, stations and files; "
            "the same bytes imported again told from different images",
            run_repeats);
    repeats->add_option("--since", repeatsArgs->since,
                        "Only the lots dated on or after DATE, as history lots dates them "
                        "(YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, UTC)");
    auto [trend, trendArgs] =
        add("trend",
            "Control charts of a parameter over the lots, the verdict first: per lot n, mean, "
            "sd and Cpk with the limits of the lot means (between/within: an I chart with "
            "moving-range limits; or X-bar) and of the within-lot sd (S), from a baseline of the "
            "first lots without those beyond their limits; every lot that breaks a Western "
            "Electric rule (1-4) named with the rule. With --all, the lot yield too (Laney p')",
            run_trend);
    // Not marked as required, because --all takes its place; run_trend checks that exactly one of
    // them was given.
    trend->add_option("PARAM", trendArgs->parameter, "The lot parameter (rOverG, afStroke, ...)");
    trend->add_flag("--all", trendArgs->all, "Every parameter some lot holds, and the lot yield");
    add_trend_options(*trend, trendArgs->trend);
}

}  // namespace zubcal::tool
