// An image's row: its file, its decode's verdict and its value cells.
#include <sys/stat.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/image_row.h>
#include <zub_cal_host/run/sha256.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "row_value_cells.h"

namespace zubcal {
namespace {

// A 64-bit hash of an image's bytes, never 0, which stands for no content;
// only compared within one run. A run that fingerprints its images takes
// it from their SHA-256, so that it reads each image's bytes once.
uint64_t content_hash(std::span<const uint8_t> image, const std::optional<Sha256> &fingerprint) {
    uint64_t h = 0;
    if (fingerprint) {
        std::memcpy(&h, fingerprint->data(), sizeof h);
    } else {
        const std::string_view bytes(reinterpret_cast<const char *>(image.data()), image.size());
        h = std::hash<std::string_view>{}(bytes);
    }
    return h == 0 ? 1 : h;
}

CellView text_cell(const std::string &text) {
    return text.empty() ? CellView() : CellView(std::string_view(text));
}

}  // namespace

CellView row_cell(const ImageRow &row, BatchColumn column) {
    switch (column_info(column).source) {
        case ColumnSource::Run:
            switch (column) {
                case BatchColumn::File:
                    return std::string_view(row.file);
                case BatchColumn::Plugin:
                    return text_cell(row.plugin);
                case BatchColumn::ImageSize:
                    return row.imageSize ? CellView(*row.imageSize) : CellView();
                case BatchColumn::Error:
                    return text_cell(row.error);
                default:
                    return row.ok;
            }
        case ColumnSource::Status: {
            const std::optional<int32_t> &code = row.status[status_index(column)];
            return code ? CellView(StatusCell{*code}) : CellView();
        }
        case ColumnSource::Decoded:
        case ColumnSource::Image:
            break;
    }
    const size_t at = value_index(column);
    if (at >= row.values.size()) return {};
    return std::visit(
        [](const auto &v) -> CellView {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return std::string_view(v);
            } else {
                return v;
            }
        },
        row.values[at]);
}

ImageRow batch_error_row(const std::string &file, const std::string &error) {
    // Names are bytes; a row holds them as text that still names the file.
    ImageRow row;
    row.file = file_name_text(file);
    row.error = utf8_text(error);
    return row;
}

bool is_image_size(uint64_t size, const DecodeOptions &options) {
    if (size > image_size_limit(options)) return false;
    return options.pluginFile || options.kind || plugin_for_image_size(size);
}

void mark_no_image_size(ImageRow &row, const std::string &file, const DecodeOptions &options) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (is_image_size(size, options)) return;
    // A file larger than any image is refused before it is read: its size
    // is still known, as for a smaller one.
    row.noImageSize = true;
    row.imageSize = size;
}

ImageRow image_row(const std::string &file, BatchWorker &decoder, const DecodeOptions &options,
                   const DecodeSeen &seen, bool fingerprint) {
    try {
        const auto image = image_in_file(decoder.read(file, image_size_limit(options)), options);
        // Hashed in the worker, from the bytes it read: whether repeated
        // serials are retests of one file is known without reading again.
        const std::optional<Sha256> digest =
            fingerprint ? std::optional<Sha256>(sha256(image)) : std::nullopt;
        const uint64_t contentHash = content_hash(image, digest);
        const auto fingerprinted = [&](ImageRow row) {
            if (digest) {
                row.sha256 = hex_text(*digest);
                row.fileSize = image.size();
            }
            return row;
        };
        try {
            const DecodeResult r = decoder.decode(image, options);
            if (seen) {
                seen(r);
            }
            ImageRow row;
            row.file = file_name_text(file);
            row.plugin = r.pluginName;
            row.imageSize = r.imageSize;
            row.contentHash = contentHash;
            row.ok = r.allOk();
            for (const auto &word : r.decodedBlocks()) {
                for (size_t i = 0; i < kStatusColumnCount; ++i) {
                    if (kStatusWords[i].field == word.field) row.status[i] = r.status.*word.field;
                }
            }
            value_cells(image, r, row.values);
            return fingerprinted(std::move(row));
        } catch (const Error &e) {
            ImageRow row = batch_error_row(file, e.text_beside(file_name_text(file)));
            row.imageSize = image.size();
            row.noImageSize = !is_image_size(image.size(), options);
            return fingerprinted(std::move(row));
        }
    } catch (const Error &e) {
        ImageRow row = batch_error_row(file, e.text_beside(file_name_text(file)));
        mark_no_image_size(row, file, options);
        return row;
    } catch (const std::exception &e) {
        ImageRow row = batch_error_row(file, e.what());
        mark_no_image_size(row, file, options);
        return row;
    }
}

}  // namespace zubcal
