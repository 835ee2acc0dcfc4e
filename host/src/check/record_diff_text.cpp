/*
 * Writes a RecordDiff as a report for a terminal. Status words, one-sided records and changed
 * fields share one table, while stored values and maps get their own because their columns differ.
 * All three are filled first; then either a single line says that the decodes are identical or a
 * line of counts heads the tables that have rows.
 */
#include <nlohmann/json.hpp>

#include "zub_cal_host/check/record_diff.h"
#include "zub_cal_host/text/text_table.h"

namespace zubcal {
namespace {

// A value as the decode text prints it (the shortest form that reads back
// exactly, so two floats that differ print differently); texts in quotes so
// that an empty one shows.
std::string value_text(const Json &v) {
    if (v.is_string()) {
        return '"' + v.get<std::string>() + '"';
    }
    // Integers and booleans fall through to dump, which prints them as they are.
    if (v.is_number_float()) {
        return number_text(v.get<double>());
    }
    return v.dump();
}

std::string grid_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Forms the plural by adding an "s", so it suits only nouns that take one.
std::string plural(size_t n, const char *what) {
    return count_text(n, what, (std::string(what) + "s").c_str());
}

}  // namespace

std::string record_diff_text(const RecordDiff &diff) {
    TextTable t({"field", "A", "B"});
    // This row is not a counted difference: identical() ignores the names, so two equal decodes
    // from different plug-ins return early and never print it.
    if (diff.pluginA != diff.pluginB) {
        t.add({"plug-in", diff.pluginA, diff.pluginB});
    }
    for (const auto &s : diff.status) {
        t.add({s.word, s.a, s.b});
    }
    const auto presence = [](bool held) { return held ? "decoded" : "not decoded"; };
    for (const auto &r : diff.records) {
        t.add({r.record, presence(r.inA), presence(r.inB)});
    }
    for (const auto &f : diff.fields) {
        t.add({f.path, value_text(f.a), value_text(f.b)});
    }

    TextTable stored({"value", "A", "B"});
    for (const auto &v : diff.stored) {
        // The fourth cell has no heading. It stays empty unless a side refused the block, and "-"
        // marks a side whose image gave no value.
        stored.add({v.name, v.a.is_null() ? "-" : value_text(v.a),
                    v.b.is_null() ? "-" : value_text(v.b), refusal_text(v.refusedA, v.refusedB)});
    }

    TextTable maps({"map", "grid", "differing", "max |B - A|", "column", "row"});
    size_t differingMaps = 0;
    for (const auto &m : diff.maps) {
        if (!m.differs()) {
            continue;
        }
        ++differingMaps;
        // Refusal is tested before the grids, so a refused map shows who refused it and no
        // numbers, even if its entries were compared.
        if (m.refusedA || m.refusedB) {
            maps.add({m.path,
                      grid_text(m.widthA, m.heightA) + " / " + grid_text(m.widthB, m.heightB),
                      refusal_text(m.refusedA, m.refusedB)});
            continue;
        }
        if (!m.comparable) {
            maps.add({m.path,
                      grid_text(m.widthA, m.heightA) + " / " + grid_text(m.widthB, m.heightB),
                      "grids differ"});
            continue;
        }
        // The grids are equal at this point, so A's grid and entry count stand for both.
        maps.add({m.path, grid_text(m.widthA, m.heightA),
                  std::to_string(m.differing) + " of " + std::to_string(m.entriesA),
                  number_text(m.maxAbs), std::to_string(m.column), std::to_string(m.row)});
    }

    // Prepared before the early return because stored values may be present even when the records
    // are identical.
    const std::string storedText =
        diff.stored.empty()
            ? std::string()
            : "\nValues the images hold (read from their bytes)\n" + stored.render();
    if (diff.identical()) {
        return "Records and status words identical (" + plural(diff.maps.size(), "map") +
               " compared)\n" + storedText;
    }
    const size_t rows = diff.status.size() + diff.records.size() + diff.fields.size();
    std::string counts;
    // Adds one part to the summary and skips zero counts, giving for example "1 status word, 2
    // fields, 1 map". The comma goes in only after a first part.
    const auto count = [&](size_t n, const char *what, const char *suffix = "") {
        if (n != 0) {
            counts += (counts.empty() ? "" : ", ") + plural(n, what) + suffix;
        }
    };
    count(diff.status.size(), "status word");
    count(diff.records.size(), "record", " on one side");
    count(diff.fields.size(), "field");
    count(differingMaps, "map");
    count(diff.stored.size(), "stored value");
    std::string out = "Differences: " + counts + "\n";
    // Without this test a comparison in which only maps differ would print a table with nothing
    // but headings.
    if (rows != 0 || diff.pluginA != diff.pluginB) {
        out += '\n' + t.render();
    }
    out += storedText;
    if (differingMaps != 0) {
        out += "\nMaps (entry-wise, B - A, position on the map's grid)\n" + maps.render();
    }
    return out;
}

}  // namespace zubcal
