// Storing one judged lot in the history: its images' rows and its figures
// per plug-in and parameter, all in one transaction, so that a lot is in
// the history whole or not at all.
#pragma once

#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/history_records.h>
#include <zub_cal_host/load/error.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zubcal::history {

// One image as the history stores it.
struct ImportedImage {
    std::string file;                  // the name as the file system has it: bytes
    std::optional<uint64_t> fileSize;  // none when the file could not be read
    std::string sha256;                // lower-case hex; empty when not read
    LotImage image;
};

// A lot's images as an import holds them until the lot is judged: each
// one as bytes behind the one before, in one buffer. A lot of 10^5 images
// then costs its bytes, not some twenty allocations an image, and the run
// collecting them keeps its pace.
class ImportedImages {
  public:
    // One image as held: views of the buffer, valid while it is unchanged.
    struct View {
        std::string_view file, sha256;
        std::optional<uint64_t> fileSize;
        std::string_view image;  // the LotImage, encoded; read it with read()
        bool read(LotImage &out) const;
    };

    // Room for `count` images, made once rather than grown as they come.
    void reserve(size_t count);
    // Holds the image, unless it has no image size: such a file is no
    // image, and the history leaves it out as the statistics do.
    void add(std::string_view file, std::optional<uint64_t> fileSize, std::string_view sha256,
             const LotImage &image);
    void add(const ImportedImage &image) {
        add(image.file, image.fileSize, image.sha256, image.image);
    }
    size_t size() const { return count_; }
    // Shows every image held, in the order added.
    template <typename Visit>
    void for_each(Visit &&visit) const {
        std::string_view rest = bytes_;
        View view;
        while (next(rest, view)) visit(std::as_const(view));
    }

  private:
    static bool next(std::string_view &rest, View &view);
    std::string bytes_;
    size_t count_ = 0;
    std::string encoded_;  // one image's, before it joins bytes_
};

struct LotHeader {
    std::string name, station;
    std::string importedAt;  // UTC, ISO 8601; empty: now
};

// The lot is in the history already: same name, same files.
class LotAlreadyImported : public Error {
  public:
    using Error::Error;
};

// Stores the lot: its images (those of no image size are no images, and
// are left out, as the statistics leave them out) and the figures of
// `summary`, which the same images gave. A lot of the same name and the
// same file contents is refused (LotAlreadyImported) unless `replace`,
// which takes the earlier one out in the same transaction. Returns the
// lot as stored.
LotRecord import_lot(Database &db, const LotHeader &header, const ImportedImages &images,
                     const LotSummary &summary, bool replace);
LotRecord import_lot(Database &db, const LotHeader &header, std::span<const ImportedImage> images,
                     const LotSummary &summary, bool replace);

// The time now, as the history writes it.
std::string utc_now_text();

}  // namespace zubcal::history
