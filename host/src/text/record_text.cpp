/*
 * Builds the plain-text report of one decode. decode_text joins the blocks: each record_text
 * overload gives a title line followed by an aligned table, and log_text formats the plug-in's
 * log. Summaries and map bounds come from the functions behind the JSON output, so both show the
 * same figures. Table cells are made printable by TextTable::add; text that bypasses a table, such
 * as log lines, has to be escaped here.
 */
#include "zub_cal_host/text/record_text.h"

#include "zub_cal_host/core/text_escape.h"
#include "zub_cal_host/text/record_json.h"
#include "zub_cal_host/text/text_table.h"

namespace zubcal {
namespace {

std::string section(const std::string &title) { return title + '\n'; }

std::string size_text(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

// The reserved field is left out here, though the JSON output has it.
std::string record_text(const MnfData &r) {
    TextTable t;
    t.add({"integrator", mnf_text(r.integrator)});
    t.add({"serialNumber", mnf_text(r.serialNumber)});
    t.add({"tableRevision", mnf_text(r.tableRevision)});
    t.add({"partNumber", mnf_text(r.partNumber)});
    t.add({"actuatorId", mnf_text(r.actuatorId)});
    t.add({"lensId", mnf_text(r.lensId)});
    t.add({"factoryId", mnf_text(r.factoryId)});
    t.add({"manufactureLine", mnf_text(r.manufactureLine)});
    t.add({"manufactureDate", mnf_text(r.manufactureDate)});
    return section("Manufacturing information (MnfData)") + t.render();
}

std::string record_text(const WBData &r) {
    TextTable t;
    t.add({"dataValid", std::to_string(r.dataValid)});
    t.add({"presetCode", std::to_string(r.presetCode)});
    // Only some rows have a third cell; render sizes its columns to the longest row, so rows of
    // different lengths can be mixed.
    t.add({"rOverG", number_text(r.rOverG), "unit R/G / golden R/G"});
    t.add({"bOverG", number_text(r.bOverG), "unit B/G / golden B/G"});
    t.add({"grOverGb", number_text(r.grOverGb), "unit Gr/Gb / golden Gr/Gb"});
    return section("White balance (WBData)") + t.render();
}

std::string record_text(const AFData &r) {
    TextTable t;
    t.add({"dataValid", std::to_string(r.dataValid)});
    // Printed as stored: a code outside 0-1023 is not caught here.
    t.add({"infPos", std::to_string(r.infPos), "infinity, 10-bit actuator code"});
    t.add({"macroPos", std::to_string(r.macroPos), "macro, 10-bit actuator code"});
    // The float is widened to double, so 0.35 arrives as 0.34999999404; rounding to six
    // significant digits shows 0.35 again.
    t.add({"presetValue1", number_text(r.presetValue1)});
    t.add({"presetValue2", number_text(r.presetValue2)});
    return section("Auto focus (AFData)") + t.render();
}

std::string record_text(const LSCData &r) {
    TextTable t(
        {"table", "min", "max", "centre", "top-left", "top-right", "bottom-left", "bottom-right"});
    for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
        const LscTableSummary s = summarize_lsc_table(r.gainTables[k]);
        // The corner cells must follow the header's order, which is that of summarize_lsc_table:
        // top-left, top-right, bottom-left, bottom-right.
        t.add({std::to_string(k), number_text(s.min), number_text(s.max), number_text(s.centre),
               number_text(s.corners[0]), number_text(s.corners[1]), number_text(s.corners[2]),
               number_text(s.corners[3])});
    }
    return section("Lens shading (LSCData): dataValid " + std::to_string(r.dataValid) +
                   ", presetCode " + std::to_string(r.presetCode) + ", tableSize " +
                   std::to_string(r.tableSize) + ", grid " +
                   size_text(kLscGridWidth, kLscGridHeight) + " in record order") +
           t.render();
}

std::string record_text(const PDAFData &r) {
    TextTable t({"map", "size", "entries", "min", "max", "mean"});
    // The size column shows the stored dimensions and the entries column what was really
    // summarized. A stored gain map size of 30x20 therefore appears with 475 entries, which
    // reveals that the map was cut.
    const auto add = [&](const char *name, uint32_t w, uint32_t h, std::span<const uint16_t> map) {
        const MapSummary s = summarize_map(map);
        t.add({name, size_text(w, h), std::to_string(s.entries), std::to_string(s.min),
               std::to_string(s.max), statistic_text(s.mean)});
    };
    add("left", r.mapWidth, r.mapHeight, pdaf_left_map(r));
    add("right", r.mapWidth, r.mapHeight, pdaf_right_map(r));
    add("dcc", r.dccWidth, r.dccHeight, pdaf_dcc_map(r));
    return section("PDAF (PDAFData): dataValid " + std::to_string(r.dataValid) + ", version " +
                   std::to_string(r.version) + ", dccFactor " + std::to_string(r.dccFactor)) +
           t.render();
}

std::string record_text(const CalStatus &r) {
    TextTable t;
    for (const auto &word : kStatusWords) {
        t.add({std::string(word.name), status_name(r.*word.field), std::string(word.block)});
    }
    return section("Status") + t.render();
}

std::string log_text(const std::vector<LogLine> &lines) {
    std::string out;
    for (const auto &line : lines) {
        std::string text = line.text;
        // Trailing newlines go first, since the loop adds its own and printable_text would
        // otherwise treat them as control characters to show. A text of newlines alone still gives
        // a line with its priority letter.
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        out += "  ";
        out += priority_letter(line.priority);
        // A line may quote image bytes, such as a serial number.
        out += ' ' + printable_text(text) + '\n';
    }
    return out;
}

std::string decode_text(const DecodeResult &result, const DecodeTextOptions &options) {
    std::string out = "Plug-in " + file_name_text(result.pluginFile.filename()) + ", image " +
                      std::to_string(result.imageSize) + " bytes\n";
    // Blocks end in a newline, so the one put in front leaves an empty line between them.
    const auto add = [&](const std::string &block) { out += '\n' + block; };
    // A record that the result does not hold is skipped without a notice; the status block below
    // is added regardless, so the outcome words are still shown.
    if (result.mnf) add(record_text(*result.mnf));
    if (result.wb) add(record_text(*result.wb));
    if (result.af) add(record_text(*result.af));
    if (result.lsc) add(record_text(*result.lsc));
    if (result.pdaf) add(record_text(*result.pdaf));
    add(record_text(result.status));
    if (options.dumpFiles) {
        TextTable t;
        for (const auto &dump : result.dumps) {
            // This is the path on the device. When ZUB_CAL_SYSROOT is set, the Linux platform code
            // places device paths under that directory instead.
            t.add({"/data/vendor/camera/" + dump.name, std::to_string(dump.size) + " bytes"});
        }
        // Asking for dumps when there are none prints "none", which tells this case apart from not
        // asking.
        add(section("Dump files") + (result.dumps.empty() ? "  none\n" : t.render()));
    }
    if (options.logLines) {
        add(section("Log") + log_text(result.log));
    }
    return out;
}

}  // namespace zubcal
