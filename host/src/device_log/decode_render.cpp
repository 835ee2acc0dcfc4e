/*
 * Renders one finished DeviceDecode in two forms: decode_story writes indented text for a person,
 * decode_document a JSON object for programs. Both cover the outcome, the status words, the
 * decoder calls, the factory report and the explanations, and share small helpers for CRCs and
 * measured values. Text taken from the log goes through printable_text in the story and utf8_text
 * in the JSON. Both functions dereference the decode's plug-in without a test, so it must be set;
 * DeviceLogReader sets it before it adds a call, a report or a stray line.
 */
#include <zub_cal_host/core/status_words.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/device_log/decode_render.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/text/number_text.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "zub_cal_host/core/hex_text.h"

namespace zubcal {
namespace {

// The order is fixed by position, R/G, B/G, Gr/Gb, and triple_json uses the same one.
std::string triple(const std::array<double, 3> &v) {
    return "R/G " + statistic_text(v[0]) + ", B/G " + statistic_text(v[1]) + ", Gr/Gb " +
           statistic_text(v[2]);
}

std::string status_text(const DecoderCall &call) {
    // A call without a status has its reason in unfinished; the reader fills that in before it
    // hands the decode over.
    if (!call.status) return "UNFINISHED (" + call.unfinished + ")";
    // The mark belongs to a size refusal: its own line gave the status, and the factory report
    // told which decoder it was.
    return status_name(*call.status) + (call.statusFromReport ? " (placed by the report)" : "");
}

// The decoders a size refusal may have come from, when its line names none:
// every decoder of the plug-in, "mnf, wb or lsc".
std::string unnamed_decoders(PluginKind plugin) {
    std::vector<std::string_view> names;
    for (const LogRoutine &r : kind_ops(plugin).log.routines) {
        // The routine table also lists dump writers and report routines, which refuse no buffer.
        if (r.role == LogRole::Decoder) names.push_back(decoder_name(r.decoder));
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // With a single name neither separator is used.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// An empty block means that no decoder line claimed the CRC, and page -1 that it is not from a
// page search. A CRC can hold although the reference differs from the computed value, because the
// reader also accepts a match with the reverse one.
std::string crc_text(const LoggedCrc &crc) {
    return (crc.block.empty() ? std::string("a CRC") : crc.block) +
           (crc.page >= 0 ? " " + std::to_string(crc.page) : std::string()) + " " +
           (crc.matches ? "holds" : "FAILS") + " (reference " + hex_number(crc.reference) +
           ", CRC " + hex_number(crc.computed) + ", reverse " + hex_number(crc.reverse) + ")";
}

// Collects the details in a fixed order and joins them with "; ". A call with none gives an empty
// string, which decode_story takes as the sign to leave out the colon.
std::string call_details(const DecoderCall &call) {
    std::vector<std::string> parts;
    if (call.pageSearch) {
        const PageSearch &s = *call.pageSearch;
        if (s.chosen) {
            // A chosen page with the earlier flag was found by a previous call of the same load,
            // so this call has no page CRCs of its own to list.
            parts.push_back("page " + std::to_string(*s.chosen) +
                            (s.earlier ? " (chosen earlier in this load)" : ""));
        } else if (s.beforeCapture) {
            // The search itself is not in the log, so the call's status has to tell: 1,
            // CRC_FAILURE, means that no page was valid; with another status, or none yet, a page
            // is taken as chosen, its number unknown.
            parts.push_back(call.status == 1 ? "no valid page (searched before the capture began)"
                                             : "page chosen before the capture began");
        } else if (s.earlier) {
            parts.push_back("no valid page (searched earlier in this load)");
        } else {
            parts.push_back("no valid page");
        }
        // The pages that failed are listed too, since they show why a later page was chosen or
        // none was.
        for (const LoggedCrc &crc : s.pages) parts.push_back(crc_text(crc));
    }
    for (const LoggedCrc &crc : call.crcs) parts.push_back(crc_text(crc));
    if (call.sizeReceived) parts.push_back("size " + std::to_string(*call.sizeReceived));
    if (!call.serialNumber.empty()) parts.push_back("serial " + printable_text(call.serialNumber));
    if (call.af) {
        parts.push_back("infinity " + std::to_string(call.af->infinity) + ", macro " +
                        std::to_string(call.af->macro));
    }
    if (call.wb) {
        if (call.wb->unit) parts.push_back("unit " + triple(*call.wb->unit));
        if (call.wb->golden) parts.push_back("golden " + triple(*call.wb->golden));
        if (call.wb->limits) {
            const auto &l = *call.wb->limits;
            // The four limits are R/G below and above, then B/G below and above. The signs are
            // written here and not taken from the values, which call_json gives unsigned as they
            // were read.
            parts.push_back("limits R/G -" + statistic_text(l[0]) + "/+" + statistic_text(l[1]) +
                            ", B/G -" + statistic_text(l[2]) + "/+" + statistic_text(l[3]));
        }
        if (call.wb->quotients) parts.push_back("quotients " + triple(*call.wb->quotients));
    }
    // The story gives only the two map sizes, elements 1 to 4; the version, the DCC factor and the
    // modes appear in the JSON alone.
    if (call.pdaf && call.pdaf->sizes) {
        const auto &s = *call.pdaf->sizes;
        parts.push_back("gain map " + std::to_string(s[1]) + "x" + std::to_string(s[2]) +
                        ", DCC map " + std::to_string(s[3]) + "x" + std::to_string(s[4]));
    }
    for (const std::string &warning : call.warnings) parts.push_back(printable_text(warning));
    for (const DumpRecord &dump : call.dumps) {
        parts.push_back((dump.written ? "wrote " : "could not write ") + printable_text(dump.path));
    }
    std::string out;
    for (const std::string &part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

Json crc_json(const LoggedCrc &crc) {
    Json j;
    j["block"] = crc.block;
    // The key is left out for a CRC that belongs to no page, so a program does not meet -1 as a
    // page number.
    if (crc.page >= 0) j["page"] = crc.page;
    j["length"] = crc.length;
    // These are strings in the form crc_text prints, so the JSON and the story can be compared by
    // eye.
    j["reference"] = hex_number(crc.reference);
    j["crc"] = hex_number(crc.computed);
    j["reverse_crc"] = hex_number(crc.reverse);
    j["matches"] = crc.matches;
    return j;
}

Json triple_json(const std::optional<std::array<double, 3>> &v) {
    // Null covers a line that was not logged and one whose numbers could not be read; the key
    // stays in both cases.
    if (!v) return nullptr;
    return Json{{"r_over_g", (*v)[0]}, {"b_over_g", (*v)[1]}, {"gr_over_gb", (*v)[2]}};
}

// The keys decoder, status and crcs are written for each call, with null for what the log does not
// tell. The others appear only when the call has something to put in them, so a program must test
// for them.
Json call_json(const DecoderCall &call) {
    Json j;
    j["decoder"] = call.decoder ? Json(std::string(decoder_name(*call.decoder))) : Json(nullptr);
    j["status"] = call.status ? Json(status_name(*call.status)) : Json(nullptr);
    if (!call.status) j["unfinished"] = call.unfinished;
    if (call.statusFromReport) j["status_from_report"] = true;
    if (call.sizeReceived) {
        j["size_received"] = *call.sizeReceived;
        if (call.sizeExpected) j["size_expected"] = *call.sizeExpected;
    }
    // It starts as an array because a default Json is null: a call with no CRCs must give [] and
    // not null.
    Json crcs = Json::array();
    for (const LoggedCrc &crc : call.crcs) crcs.push_back(crc_json(crc));
    j["crcs"] = crcs;
    if (call.pageSearch) {
        Json pages = Json::array();
        for (const LoggedCrc &crc : call.pageSearch->pages) pages.push_back(crc_json(crc));
        j["page_search"] = {
            {"pages", pages},
            {"chosen", call.pageSearch->chosen ? Json(*call.pageSearch->chosen) : Json(nullptr)},
            {"earlier", call.pageSearch->earlier},
            {"before_capture", call.pageSearch->beforeCapture}};
    }
    if (call.wb) {
        Json wb{{"unit", triple_json(call.wb->unit)},
                {"golden", triple_json(call.wb->golden)},
                {"quotients", triple_json(call.wb->quotients)}};
        if (call.wb->limits) {
            const auto &l = *call.wb->limits;
            wb["limits"] = {{"r_over_g_min", l[0]},
                            {"r_over_g_max", l[1]},
                            {"b_over_g_min", l[2]},
                            {"b_over_g_max", l[3]}};
        }
        j["wb"] = wb;
    }
    if (call.af) j["af"] = {{"infinity", call.af->infinity}, {"macro", call.af->macro}};
    if (call.pdaf) {
        // The modes come from a log line of their own, read before the sizes, so a call can have
        // them without the sizes.
        Json pdaf{{"dcc_mode", call.pdaf->modes[0]},
                  {"gain_mode", call.pdaf->modes[1]},
                  {"orientation", call.pdaf->modes[2]}};
        if (call.pdaf->sizes) {
            const auto &s = *call.pdaf->sizes;
            pdaf["version"] = s[0];
            pdaf["map_width"] = s[1];
            pdaf["map_height"] = s[2];
            pdaf["dcc_width"] = s[3];
            pdaf["dcc_height"] = s[4];
            pdaf["dcc_factor"] = s[5];
        }
        j["pdaf"] = pdaf;
    }
    if (!call.serialNumber.empty()) j["serial_number"] = utf8_text(call.serialNumber);
    if (!call.warnings.empty()) {
        Json warnings = Json::array();
        for (const auto &w : call.warnings) warnings.push_back(utf8_text(w));
        j["warnings"] = warnings;
    }
    if (!call.dumps.empty()) {
        Json dumps = Json::array();
        for (const auto &d : call.dumps) {
            dumps.push_back({{"path", utf8_text(d.path)}, {"written", d.written}});
        }
        j["dumps"] = dumps;
    }
    return j;
}

}  // namespace

// Builds the story from the top down: a headline with the outcome, the words and their sources, a
// line per call, then the report, the notes on what did not run, the explanations and the doubts.
// A section with nothing to say adds no line.
std::string decode_story(const DeviceDecode &d) {
    const PluginInfo &info = plugin_info(*d.plugin);
    std::string out =
        d.source + ": " + std::string(info.fileName) + ", pid " + std::to_string(d.pid) +
        (d.tid >= 0 ? " tid " + std::to_string(d.tid) : std::string()) +
        (d.firstTime.empty() ? std::string() : ", " + printable_text(d.firstTime)) + ": " +
        (d.outcome() == DecodeOutcome::Unfinished && !d.notRun.empty()
             ? std::string("NOT ALL RUN")
             : std::string(outcome_name(d.outcome()))) +
        "\n";
    // Each word the plug-in decided, and where the verdict comes from.
    std::string words;
    for (size_t i = 0; i < kStatusWordCount; ++i) {
        const WordVerdict &v = d.verdicts[i];
        // -1 is NOT_AVAILABLE, a word that was not decided. An empty status does not equal -1 and
        // goes on to the next test.
        if (v.status == -1) continue;
        // This separates a block that was begun but not decided, shown as "?", from one the log
        // does not mention, which is skipped. Decoder values double as word indexes, hence the
        // comparison with i.
        const bool ran = d.words[i].has_value() ||
                         std::any_of(d.calls.begin(), d.calls.end(), [&](const DecoderCall &c) {
                             return c.decoder && static_cast<size_t>(*c.decoder) == i;
                         });
        if (!v.status && !ran) continue;
        words += (words.empty() ? "" : ", ") + std::string(status_word_name(i)) + " " +
                 (v.status ? status_name(*v.status) : std::string("?")) + " (" +
                 std::string(verdict_source_name(v.source)) + ")";
    }
    if (!words.empty()) out += "  words: " + words + "\n";
    for (const DecoderCall &call : d.calls) {
        const std::string name =
            call.decoder ? std::string(decoder_name(*call.decoder)) : std::string("?");
        // The statuses line up in one column: "mnf" gets 3 spaces, "pdaf" 2 and "?" 5. The min
        // keeps the unsigned subtraction from wrapping and leaves at least one space after a
        // longer name.
        std::string line = "  " + name + std::string(6 - std::min<size_t>(name.size(), 5), ' ') +
                           status_text(call);
        // A status without a decoder is a size refusal that not even the report could place, so
        // the candidates are named. A call that lacks both already gives its reason in
        // status_text.
        if (!call.decoder && call.status) {
            line += " of a decoder the log does not name (" + unnamed_decoders(*d.plugin) + ")";
        }
        const std::string details = call_details(call);
        if (!details.empty()) line += ": " + details;
        out += line + "\n";
    }
    if (d.reported) {
        bool agrees = true;
        for (size_t i = 0; i < kStatusWordCount; ++i) {
            // Only words set by the decode's own calls are compared: a word they leave open is not
            // a disagreement.
            agrees = agrees && (!d.words[i] || *d.words[i] == (*d.reported)[i]);
        }
        // The words only the report gives: no decoder line of this decode set them.
        std::string alone;
        for (size_t i = 0; i < kStatusWordCount; ++i) {
            // A word that the report gives as NOT_AVAILABLE adds nothing and is not listed.
            if (!d.words[i] && (*d.reported)[i] != -1) {
                alone += (alone.empty() ? "" : ", ") + std::string(status_word_name(i));
            }
        }
        out += std::string("  factory report ") + (agrees ? "agrees" : "DISAGREES") +
               (alone.empty()
                    ? std::string()
                    : (agrees ? " where the lines tell; it alone gives " : "; it alone gives ") +
                          alone) +
               "\n";
    }
    if (!d.sameLoadAs.empty()) {
        out += "  one load with the decode at " + printable_text(d.sameLoadAs) +
               ", as far as the log shows: the same process and thread right after it, no "
               "reload in the log between\n";
    }
    if (!d.notRun.empty()) {
        std::string names;
        for (const Decoder decoder : d.notRun) {
            names += (names.empty() ? "" : ", ") + std::string(decoder_name(decoder));
        }
        // The report can be dereferenced here because the reader fills notRun only when there is
        // one. If all its words are NOT_AVAILABLE, one general sentence replaces the list of
        // decoders.
        const bool none = std::none_of(d.reported->begin(), d.reported->end(),
                                       [](int32_t word) { return word != NOT_AVAILABLE; });
        out += none ? "  not all run: the factory report was made before any decoder ran: its "
                      "words were all NOT_AVAILABLE\n"
                    : "  not all run: the factory report was made before its " + names +
                          std::string(d.notRun.size() == 1 ? " decoder" : " decoders") +
                          " ran (NOT_AVAILABLE): it proves nothing of them\n";
    }
    for (const Explanation &e : d.explanations) {
        out += "  why (" + e.block + "): " + printable_text(e.text) + " [" +
               printable_text(e.evidence) + "]\n";
    }
    for (const std::string &doubt : d.doubts) out += "  cannot tell: " + doubt + "\n";
    // Lines that the reader could attach to no call are counted, so that the story does not pass
    // for the whole log.
    if (d.strayLines > 0) {
        out += "  " + count_text(d.strayLines, "line fits", "lines fit") + " no decoder's course\n";
    }
    return out;
}

// Unlike the optional keys of call_json, the top-level keys are written for every decode: what is
// missing is null or an empty list or object, so their presence tells nothing.
Json decode_document(const DeviceDecode &d) {
    Json j;
    j["source"] = d.source;
    j["plugin"] = std::string(plugin_info(*d.plugin).fileName);
    j["pid"] = d.pid;
    j["tid"] = d.tid >= 0 ? Json(d.tid) : Json(nullptr);
    j["first_time"] = utf8_text(d.firstTime);
    j["last_time"] = utf8_text(d.lastTime);
    j["all_ok"] = d.allOk();
    // A decode whose report came too early is plain "unfinished" here; not_run names the decoders
    // concerned.
    j["outcome"] = d.outcome() == DecodeOutcome::AllOk    ? "ok"
                   : d.outcome() == DecodeOutcome::Failed ? "failed"
                                                          : "unfinished";
    // The words as this decode's own lines set them.
    Json words = Json::object();
    for (size_t i = 0; i < kStatusWordCount; ++i) {
        // An absent word means that no call decided it.
        if (d.words[i]) words[std::string(status_word_name(i))] = status_name(*d.words[i]);
    }
    j["status"] = words;
    Json verdicts = Json::object();
    for (size_t i = 0; i < kStatusWordCount; ++i) {
        const WordVerdict &v = d.verdicts[i];
        // NOT_AVAILABLE from a factory report is kept here, where the story's list of words drops
        // it.
        if (!v.status) continue;
        verdicts[std::string(status_word_name(i))] = {
            {"status", status_name(*v.status)},
            {"source",
             v.source == VerdictSource::FactoryReport ? "factory_report" : "decoder_line"}};
    }
    j["verdicts"] = verdicts;
    j["doubts"] = d.doubts;
    Json notRun = Json::array();
    for (const Decoder decoder : d.notRun) notRun.push_back(std::string(decoder_name(decoder)));
    j["not_run"] = notRun;
    j["same_load_as"] = d.sameLoadAs.empty() ? Json(nullptr) : Json(utf8_text(d.sameLoadAs));
    if (d.reported) {
        Json reported = Json::object();
        for (size_t i = 0; i < kStatusWordCount; ++i) {
            reported[std::string(status_word_name(i))] = status_name((*d.reported)[i]);
        }
        j["factory_report"] = reported;
    } else {
        // Null also stands for a report line that could not be read; the reader then counts that
        // line among the stray ones.
        j["factory_report"] = nullptr;
    }
    Json calls = Json::array();
    for (const DecoderCall &call : d.calls) calls.push_back(call_json(call));
    j["calls"] = calls;
    Json explanations = Json::array();
    for (const Explanation &e : d.explanations) {
        explanations.push_back(
            {{"block", e.block}, {"text", utf8_text(e.text)}, {"evidence", utf8_text(e.evidence)}});
    }
    j["explanations"] = explanations;
    j["stray_lines"] = d.strayLines;
    return j;
}

}  // namespace zubcal
