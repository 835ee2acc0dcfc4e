// What the lot history gives back, as values: the one form its text, its
// JSON and its page are all written from, whichever database engine holds
// the history.
#pragma once

#include <zub_cal_host/lot/lot_parameters.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zubcal::history {

// One imported lot.
struct LotRecord {
    std::string name, station;
    std::string importedAt;  // UTC, ISO 8601: "2026-12-18T03:28:47Z"
    uint64_t images = 0;     // images imported (files of no image size are not images)
    uint64_t passed = 0;     // of them, decoded with every block intact
    // When the lot was made, which orders the history: by default the newest
    // modification time of its images; UTC, ISO 8601.
    std::string date;
    // Files of no image size among the lot's: stored with their error, but
    // no images, so not in `images` nor in the yield.
    uint64_t filesOfNoImageSize = 0;
    // The earlier lot whose files this one's are (by SHA-256), when it was
    // imported: the same lot imported again under another name. Empty when
    // it is no copy.
    std::string copyOf;

    double yield() const { return images ? double(passed) / double(images) : 0.0; }
};

// One lot's figures for one parameter, as that lot's statistics gave them
// when it was imported.
struct TrendPoint {
    LotRecord lot;
    // The plug-in whose images these are: a lot of two kinds gives a point
    // for each, as its statistics keep them apart.
    std::string plugin;
    uint64_t n = 0;  // images whose value is charted
    double mean = 0, sd = 0, min = 0, max = 0;
    // For a parameter held against a limit: of its measurements (limit
    // failures of a tolerance test too), whichever values are charted, as
    // capability is the process's (a Cpk of values already cut to the
    // limits would flatter it).
    std::optional<double> cpk;
    // Values of blocks that failed only their limits: in n or left out of
    // it as the chart's values and the block's limit test say.
    uint64_t limitFailures = 0;
};

// One stored image: where it came from and what its decode said.
struct StoredImage {
    LotRecord lot;
    std::string file;       // the name as the tool shows it (file_name_text)
    std::string fileBytes;  // the name as stored: the file system's bytes
    uint64_t fileSize = 0;
    std::string sha256;  // lower-case hex of the file's bytes
    std::string plugin;  // "dw", "otp"; empty when no plug-in took it
    std::string serial;  // empty when the image holds none
    bool ok = false;
    // Per status word of the row, its name; empty when the decoder did not
    // report it.
    std::vector<std::string> status;
    LotValues values{};
};

// A serial number carried by more than one stored image, compared trimmed
// and without regard to the case of its ASCII letters.
struct SerialRepeat {
    std::string plugin;
    std::string serial;               // as compared (serial_key); each image has its own as stored
    std::vector<StoredImage> images;  // oldest first
    // Distinct file contents among them: 1 means one file imported again
    // (the same bytes), more means different images with one serial.
    uint64_t distinctContents = 0;

    // Images whose bytes an earlier image of the group had: the same file
    // imported again, beside the different images, if any.
    uint64_t importedAgain() const { return images.size() - distinctContents; }
};

}  // namespace zubcal::history
