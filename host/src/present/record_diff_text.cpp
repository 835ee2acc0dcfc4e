/*
 * Turns a RecordDiff into plain text: a line of counts, a table of plug-ins, status words, records
 * and fields, and a second table for maps. Both tables are filled first, and only at the end is it
 * decided which of them are printed. Equal maps are skipped here, since the diff lists them too.
 */
#include <cstdio>

#include "zub_cal_host/record_diff.h"
#include "zub_cal_host/text_table.h"

namespace zubcal {
namespace {

// Digits enough to tell apart any two floats.
std::string exact_text(double value) {
    // Room to spare: nine digits with sign, point and a three-digit exponent take 16 characters.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// A value as the decode text prints it; texts in quotes so that an empty
// one shows. Two floats that differ only beyond the decode text's digits
// are printed with all of theirs.
std::pair<std::string, std::string> value_texts(const Json &a, const Json &b) {
    const auto text = [](const Json &v) {
        if (v.is_string()) {
            return '"' + v.get<std::string>() + '"';
        }
        if (v.is_number_float()) {
            return number_text(v.get<double>());
        }
        return v.dump();
    };
    std::string textA = text(a), textB = text(b);
    // Only pairs that would print alike get more digits. If both show as 1, the float next above 1
    // becomes 1.00000012 and the other stays 1.
    if (textA == textB && a.is_number_float() && b.is_number_float()) {
        textA = exact_text(a.get<double>());
        textB = exact_text(b.get<double>());
    }
    return {textA, textB};
}

std::string grid_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Only adds an s, so it suits words with a regular plural: 0 maps, 1 map, 2 maps.
std::string plural(size_t n, const char *what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

std::string record_diff_text(const RecordDiff &diff) {
    TextTable t({"field", "A", "B"});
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
        auto [a, b] = value_texts(f.a, f.b);
        t.add({f.path, a, b});
    }

    TextTable maps({"map", "grid", "differing", "max |B - A|", "column", "row"});
    size_t differingMaps = 0;
    for (const auto &m : diff.maps) {
        if (!m.differs()) {
            continue;
        }
        ++differingMaps;
        // No entries were compared, so the row stops after the note and has no maximum or
        // position.
        if (!m.comparable) {
            maps.add({m.path,
                      grid_text(m.widthA, m.heightA) + " / " + grid_text(m.widthB, m.heightB),
                      "grids differ"});
            continue;
        }
        maps.add({m.path, grid_text(m.widthA, m.heightA),
                  std::to_string(m.differing) + " of " + std::to_string(m.entriesA),
                  number_text(m.maxAbs), std::to_string(m.column), std::to_string(m.row)});
    }

    // Leaves before any table is printed, so a mere difference in plug-in names is not shown.
    if (diff.identical()) {
        return "Records and status words identical (" + plural(diff.maps.size(), "map") +
               " compared)\n";
    }
    const size_t rows = diff.status.size() + diff.records.size() + diff.fields.size();
    std::string counts;
    // Skips zero counts and puts commas only between parts, as in "2 status words, 1 record on one
    // side".
    const auto count = [&](size_t n, const char *what, const char *suffix = "") {
        if (n != 0) {
            counts += (counts.empty() ? "" : ", ") + plural(n, what) + suffix;
        }
    };
    count(diff.status.size(), "status word");
    count(diff.records.size(), "record", " on one side");
    count(diff.fields.size(), "field");
    count(differingMaps, "map");
    std::string out = "Differences: " + counts + "\n";
    // The plug-in row is not part of rows, so it is asked for separately; when only maps differ
    // the first table would be empty and is left out.
    if (rows != 0 || diff.pluginA != diff.pluginB) {
        out += '\n' + t.render();
    }
    if (differingMaps != 0) {
        out += "\nMaps (entry-wise, B - A, position on the map's grid)\n" + maps.render();
    }
    return out;
}

}  // namespace zubcal
