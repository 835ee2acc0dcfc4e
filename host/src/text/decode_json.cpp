/*
 * Turns a decode result into one JSON object for output, with the log lines converted one by one
 * by a helper. Records, block names, log and dumps are gathered first, then placed beside the
 * plug-in, image size and status.
 */
#include "zub_cal_host/text/decode_json.h"

#include <zub_cal_host/text/record_json.h>

#include <nlohmann/json.hpp>

#include "zub_cal_host/core/text_escape.h"

namespace zubcal {

Json log_line_json(const LogLine &line) {
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    return {
        {"priority", line.priority},          {"tag", line.tag},
        {"function", line.function},          {"line", line.sourceLine},
        {"message", utf8_text(line.message)},
    };
}

Json decode_json(const DecodeResult &result) {
    // Starting from an explicit object gives {} rather than null when no record was decoded; an
    // absent record has no key.
    Json records = Json::object();
    if (result.mnf) records["MnfData"] = record_json(*result.mnf);
    if (result.wb) records["WBData"] = record_json(*result.wb);
    if (result.af) records["AFData"] = record_json(*result.af);
    if (result.lsc) records["LSCData"] = record_json(*result.lsc);
    if (result.pdaf) records["PDAFData"] = record_json(*result.pdaf);
    Json blocks = Json::array();
    for (const auto &word : result.decodedBlocks()) {
        blocks.push_back(word.name);
    }
    Json log = Json::array();
    for (const auto &line : result.log) {
        log.push_back(log_line_json(line));
    }
    Json dumps = Json::array();
    // A dump is listed by name and size only; its contents are not included.
    for (const auto &dump : result.dumps) {
        dumps.push_back({{"name", dump.name}, {"size", dump.size}});
    }
    return {
        {"plugin", result.pluginName},
        {"pluginFile", file_name_text(result.pluginFile.filename())},
        {"imageSize", result.imageSize},
        {"ok", result.allOk()},
        {"decoded", blocks},
        {"status", record_json(result.status)},
        {"records", records},
        {"log", log},
        {"dumps", dumps},
    };
}

}  // namespace zubcal
