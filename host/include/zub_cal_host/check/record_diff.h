// What differs between two decodes: the status words, every record field
// the decode shows (reserved bytes aside), and per map (the four
// lens-shading tables, the PDAF gain and DCC maps) the entry-wise
// difference, summarised and kept whole so that a picture can be drawn.
//
// Values compare bit for bit: two decodes of identical blocks fill
// identical bytes, so any change, even in the last bit of a float, is a
// difference. "A" is the first decode, "B" the second; map differences are
// B minus A.
//
// A block the plug-in refused (its status word a failure) leaves a cleared
// record behind, which says nothing of the image: its fields and maps are
// not compared as values. What each image holds for it is shown instead,
// read from the image bytes as the image check reads them.
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/text/record_json.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace zubcal {

// A status word whose code differs, by status name ("OK", "CRC_FAILURE").
struct StatusDifference {
    std::string word;  // "lsStatus"
    std::string a, b;
};

// A record that one decode filled and the other did not (another plug-in,
// or a slot the plug-in leaves empty).
struct RecordPresence {
    std::string record;  // "AFData"
    bool inA = false, inB = false;
};

// A scalar or text field that differs, with each side's value as the
// decode JSON holds it: a number, or a text as mnf_text reads it.
struct FieldDifference {
    std::string path;  // "wb.rOverG", "mnf.serialNumber"
    Json a, b;
};

// One map of a record laid out on its stated grid: lens-shading tables on
// the 17x13 grid, PDAF maps at the sizes their header gives.
struct MapDifference {
    std::string path;  // "lsc.gainTables[0]", "pdaf.leftGainMap", "pdaf.dccMap"
    int widthA = 0, heightA = 0;
    int widthB = 0, heightB = 0;
    size_t entriesA = 0, entriesB = 0;  // entries each record holds
    // False when the two grids differ (a PDAF header with other sizes): then
    // no entry-wise difference is taken and the map counts as different.
    bool comparable = true;
    size_t differing = 0;  // entries whose values differ
    double maxAbs = 0;     // largest |B - A|
    // Grid position of the first entry (in record order) with the largest
    // difference; -1 when no entry differs.
    int column = -1, row = -1;
    // B - A per entry, in record order (row by row); empty when not
    // comparable.
    std::vector<double> difference;

    // The plug-in refused the map's block in A or in B: the entries of
    // that side are a cleared record, not the image's.
    bool refusedA = false, refusedB = false;

    bool differs() const { return !comparable || differing != 0; }
};

// A value an image holds, read from its bytes ("wbUnitRG", "afMacroCode",
// "pdafGainSize", as image_check_value_names): listed when the two images
// hold different values, and for a block the plug-in refused on either side
// whatever they hold. Null where an image does not hold it.
struct StoredValueDifference {
    std::string name;
    std::string word;  // the status word of its block, "wbStatus"
    Json a, b;
    bool refusedA = false, refusedB = false;
};

struct RecordDiff {
    std::string pluginA, pluginB;  // DecodeResult::pluginName of each side
    std::vector<StatusDifference> status;
    std::vector<RecordPresence> records;  // records on one side only
    std::vector<FieldDifference> fields;
    // Every map both decodes hold, differing or not, in record order.
    std::vector<MapDifference> maps;
    // Filled by diff_images alone.
    std::vector<StoredValueDifference> stored;

    // True when records and status words are the same (the plug-ins' names
    // are not compared).
    bool identical() const;
};

// Fields of a block refused on either side are left out; its maps are
// kept, marked refused.
RecordDiff diff_records(const DecodeResult &a, const DecodeResult &b);
// The same, and the values each image holds (read_image_values of its
// bytes by the plug-in kind that decoded it).
RecordDiff diff_images(const DecodeResult &a, const ImageValues &storedA, const DecodeResult &b,
                       const ImageValues &storedB);
// Whether a status word says the plug-in refused its block.
bool refused_status(int32_t code);
// "refused by the plug-in in B" (in A, in A and B); empty when neither.
std::string refusal_text(bool refusedA, bool refusedB);

// {"identical", "plugins": {"a", "b"}, "status": [...], "records": [...],
// "fields": [...], "maps": [...], "stored": [...]}; each map with its
// grids, counts, maximum, where it lies, the entry-wise difference and
// whether a side was refused; each stored value with both sides and whether
// the plug-in refused its block on each side.
Json record_diff_json(const RecordDiff &diff);

// A table of plug-in, status words and fields (field, A, B), a table of the
// values the images hold for blocks refused or differing, then a table of
// the maps that differ (entries differing, max |B - A|, column and row).
std::string record_diff_text(const RecordDiff &diff);

}  // namespace zubcal
