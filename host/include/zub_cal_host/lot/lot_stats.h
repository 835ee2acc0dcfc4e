// Lot statistics: how a lot of calibration images yields, how its
// calibration values spread against their limits, which units stand out and
// whether serial numbers repeat.
//
// Every figure about calibration values (spread, Cpk, histograms, outliers,
// golden sets) is kept per plug-in, the image kind: an EEPROM module and an
// OTP module are different products with their own windows, and pooling
// them would judge each against the other's spread. Yield and status counts
// are kept for the lot and per plug-in.
//
// A file whose size is that of no image kind is not an image: it is counted
// (and the first kNoImageSizeFilesKept named) apart, outside the images and
// the yield.
//
// Images are added one at a time and forgotten: every figure is kept as a
// running value, so a lot of any size runs in constant memory, with one
// exception. Finding repeated serial numbers needs one entry per distinct
// serial number seen: a 64-bit hash of plug-in and serial with the add number
// and the content hash of its first image, 24 bytes in an open-addressed
// table kept between a quarter and a half full (48 to 96 bytes per distinct
// serial, at most 96 MB for a million). A serial that does repeat also keeps
// its text, the add numbers of its first image and of at most
// kRepeatFilesKept more (the full count is always kept), and the distinct
// content hashes of its images, so that every repeated serial is named and
// said to be retests of one file or images of different content; the file
// names come from the caller's FileLookup when the results are written. A
// hash collision between two different serials (odds about n^2 / 2^65, 3e-8
// for a million) would report them as one repeated serial; one between two
// different contents (odds 2^-64 per pair) would call them identical.
//
// Every other list is bounded: distinct golden sets (kGoldenSetsKept per
// plug-in, with kGoldenFilesKept files each), images outside their limits
// (kLimitOutliersKept per parameter, with the full count), and the
// kExtremesKept highest and lowest values per parameter from which the
// 3-sigma outliers are picked once the kind's mean and standard deviation
// are known.
//
// Formulas, over the n images that carry a parameter:
//   mean  = sum(x) / n, standard deviation sd = sqrt(sum((x - mean)^2) / (n - 1)),
//           both by Welford's running update; sd needs n >= 2.
//   3-sigma outlier: |x - mean| > 3 sd (sd of all the kind's images, that one
//           included); a value between 2 and 3 sd from the mean is none.
//   Cpk   = min(USL - mean, mean - LSL) / (3 sd) for one window shared by the images.
//
// White-balance windows differ per image: each image carries its own golden
// ratio and limits, [golden - min limit, golden + max limit]. So the Cpk of a
// unit ratio is computed on each image's distances to its own window,
//   upper margin u = high - x,  lower margin l = x - low,
//   Cpk = min(mean(u) / (3 sd(u)), mean(l) / (3 sd(l))),
// each side a one-sided Cpk of a margin whose limit is 0. When every image
// carries the same window this is exactly the textbook Cpk above (sd(u) =
// sd(l) = sd(x)); when the golden sets differ, a unit is judged by how far it
// sits inside its own window, which is what the plug-in tests. Margins are in
// ratio units, not fractions of the window width: a window of width 0 (all
// limits 0) stays usable and a narrow window does not magnify its margins.
//
// Auto focus has one limit, infinity < macro, so the stroke s = macro - inf
// has the lower limit 0 and no upper one: Cpk = mean(s) / (3 sd(s)). A stroke
// <= 0 is outside its limit (the plug-in's test is strict).
//
// A unit ratio outside its own window [low, high], both ends inclusive as the
// plug-in tests them, is a limit outlier.
#pragma once

#include <zub_cal_host/lot/lot_parameters.h>
#include <zub_cal_host/lot/lot_summary.h>
#include <zub_cal_host/text/record_json.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zubcal {

// One image as the lot statistics see it. A value is present only when its
// block could be read (its CRC held), so that a corrupt block adds nothing.
struct LotImage {
    std::string file;
    std::string plugin;  // "dw", "otp", a plug-in file name; empty when none took the image
    std::string error;   // why the image was not decoded; empty when it was
    bool ok = false;     // decoded with every block OK
    // Per status column, the code the block's decoder reported; none for a
    // block the plug-in did not decode.
    BlockStatuses status{};
    std::optional<std::string> serialNumber;
    // A hash of the image's bytes as read (0: not known), which tells
    // retests of one file from images of different content.
    uint64_t contentHash = 0;
    // The file's size is that of no image kind: it is no image at all.
    bool noImageSize = false;

    // The golden set (R/G, B/G, Gr/Gb) the unit is tested against.
    std::optional<std::array<double, 3>> wbGolden;
    // Every parameter read from the image, by kLotParameters; none for a
    // parameter worked out from others (lot_parameter_values gives those).
    LotValues values{};
    // A window parameter: the window this unit is tested against.
    std::array<std::optional<LotWindow>, kLotParameterCount> windows{};
};

class WireWriter;
class WireReader;
// A LotImage as bytes and back, for passing it between the processes of one
// run (see wire.h). decode_lot_image is false for bytes that are not one
// whole encoded image; the reader form reads one image and leaves the rest.
std::string encode_lot_image(const LotImage &image);
bool decode_lot_image(std::string_view bytes, LotImage &image);
void encode_lot_image(WireWriter &out, const LotImage &image);
bool decode_lot_image(WireReader &in, LotImage &image);

// An image's value of every parameter, read or worked out; none where absent.
LotValues lot_parameter_values(const LotImage &image);

class LotStats {
  public:
    static constexpr size_t kRepeatFilesKept = 16;
    static constexpr size_t kGoldenSetsKept = 64;
    static constexpr size_t kGoldenFilesKept = 32;
    static constexpr size_t kLimitOutliersKept = 64;
    static constexpr size_t kExtremesKept = 32;
    static constexpr size_t kNoImageSizeFilesKept = 64;

    // Names the image added as number `index` (0 for the first add). The
    // images of a repeated serial are remembered by number only (the first
    // is added before anyone knows it will repeat, and names would cost a
    // large lot dear); without a lookup they are reported as "image N".
    using FileLookup = std::function<std::string(uint64_t index)>;

    explicit LotStats(FileLookup files = {});
    ~LotStats();
    LotStats(LotStats &&) noexcept;
    LotStats &operator=(LotStats &&) noexcept;

    void add(const LotImage &image);

    // Images: every add but the files of no image size.
    uint64_t images() const;
    uint64_t allOk() const;
    uint64_t filesOfNoImageSize() const;

    // What the lot shows, for lot_summary_text(), lot_summary_json() and
    // the report; valid while this lives and takes no further images.
    LotSummary summary() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Counts the 3-sigma outliers of a lot's kinds exactly, from every image of
// the lot given again in add order (`next` fills in the next image, false
// after the last): each parameter's beyond3SigmaCount, and each kind's
// values and images beyond 3 sigma, which are then complete. The statistics
// themselves see each value once, before the mean and sd are known, and
// keep only the extremes; a caller that holds its images (the Python
// package) can count them all. The outlier lists stay as they were.
void count_beyond_3sigma(std::vector<LotKindSummary> &kinds,
                         const std::function<bool(LotImage &)> &next);

// How a batch row gives its numbers: the cell of a value column as a
// number (a count widened); none when the row holds no number there.
using LotRowNumber = std::function<std::optional<double>(BatchColumn column)>;
// Fills in the parameter values and windows of `image` from a row; its
// status is already set. Values read from the image bytes count only when
// their block's CRC held (status OK or LIMIT_FAILURE); decoded values are in
// a row only when their block decoded OK.
void add_row_values(LotImage &image, const LotRowNumber &number);

// Mean of the four grid corners over the centre; none for a zero centre.
std::optional<double> lsc_corner_ratio(const LscTableSummary &table);

}  // namespace zubcal
