#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/history/lot_import.h>
#include <zub_cal_host/lot/wire.h>
#include <zub_cal_host/run/sha256.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace zubcal::history {
namespace {

std::vector<std::string> image_columns() {
    std::vector<std::string> columns{"lot_id", "seq",    "file", "file_size", "sha256",
                                     "plugin", "serial", "ok",   "error"};
    for (const StatusWord &w : kStatusWords) columns.push_back(status_column(w.name));
    for (const LotParameterInfo &p : kLotParameters) {
        columns.push_back(value_column(p.name));
        if (p.limit == LotLimit::Window) {
            columns.push_back(low_column(p.name));
            columns.push_back(high_column(p.name));
        }
    }
    return columns;
}

SqlValue optional_real(const std::optional<double> &x) { return x ? SqlValue(*x) : SqlValue(); }

void append_row(std::vector<SqlValue> &out, int64_t lotId, int64_t seq,
                const ImportedImages::View &in, const LotImage &m) {
    out.emplace_back(lotId);
    out.emplace_back(seq);
    out.emplace_back(Bytes{std::string(in.file)});
    out.push_back(in.fileSize ? SqlValue(int64_t(*in.fileSize)) : SqlValue());
    out.push_back(in.sha256.empty() ? SqlValue() : SqlValue(std::string(in.sha256)));
    out.emplace_back(m.plugin);
    out.push_back(m.serialNumber ? SqlValue(*m.serialNumber) : SqlValue());
    out.emplace_back(int64_t(m.ok));
    out.push_back(m.error.empty() ? SqlValue() : SqlValue(m.error));
    for (const StatusWord &w : kStatusWords) {
        const auto found =
            std::ranges::find_if(m.status, [&](const auto &s) { return s.first == w.name; });
        out.push_back(found == m.status.end() ? SqlValue() : SqlValue(found->second));
    }
    const LotValues values = lot_parameter_values(m);
    for (size_t p = 0; p < kLotParameterCount; ++p) {
        out.push_back(optional_real(values[p]));
        if (kLotParameters[p].limit == LotLimit::Window) {
            const auto &w = m.windows[p];
            out.push_back(w ? SqlValue(w->low) : SqlValue());
            out.push_back(w ? SqlValue(w->high) : SqlValue());
        }
    }
}

// What tells one lot's files from another's: the hash of its files'
// hashes, in order of hash, so the order they were found in plays no part.
std::string lot_contents(const ImportedImages &images) {
    std::vector<std::string_view> hashes;
    hashes.reserve(images.size());
    images.for_each([&](const ImportedImages::View &i) { hashes.push_back(i.sha256); });
    std::ranges::sort(hashes);
    std::string all;
    all.reserve(hashes.size() * 65);
    for (const std::string_view h : hashes) {
        all += h;
        all += '\n';
    }
    return sha256_hex(all);
}

void insert_images(Database &db, int64_t lotId, const ImportedImages &images) {
    const std::vector<std::string> columns = image_columns();
    const std::unique_ptr<RowWriter> writer = db.insert_rows("images", columns);
    std::vector<SqlValue> row;
    row.reserve(columns.size());
    LotImage image;
    int64_t seq = 0;
    images.for_each([&](const ImportedImages::View &held) {
        // Written by add() in this process: it reads back whole.
        held.read(image);
        row.clear();
        append_row(row, lotId, seq++, held, image);
        writer->add(row);
    });
    writer->finish();
}

void insert_figures(Database &db, int64_t lotId, const LotSummary &summary) {
    const auto insert = db.prepare(
        "INSERT INTO lot_figures (lot_id, plugin, parameter, n, mean, sd, min, max, cpk) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)");
    for (const LotKindSummary &kind : summary.kinds) {
        for (const LotParameterSummary &p : kind.parameters) {
            const SqlValue row[] = {lotId,
                                    kind.plugin,
                                    std::string(kLotParameters[p.parameter].name),
                                    int64_t(p.count),
                                    p.mean,
                                    optional_real(p.sd),
                                    p.min,
                                    p.max,
                                    optional_real(p.cpk)};
            insert->run(row);
        }
    }
}

// The lot's serials that some other image carries too join the repeated
// ones. The pairs of a lot replaced stay only while still repeated.
void note_repeated_serials(Database &db, int64_t lotId, bool lotsRemoved) {
    if (lotsRemoved) {
        db.execute(
            "DELETE FROM repeated_serials WHERE (SELECT COUNT(*) FROM images i "
            "WHERE i.serial = repeated_serials.serial AND i.plugin = repeated_serials.plugin) < 2");
    }
    const SqlValue lot[] = {lotId};
    db.run(
        "INSERT INTO repeated_serials (serial, plugin) "
        "SELECT DISTINCT n.serial, n.plugin FROM images n "
        "WHERE n.lot_id = $1 AND n.serial IS NOT NULL AND EXISTS (SELECT 1 FROM images o "
        "WHERE o.serial = n.serial AND o.plugin = n.plugin AND o.id <> n.id) "
        "ON CONFLICT DO NOTHING",
        lot);
}

}  // namespace

bool ImportedImages::View::read(LotImage &out) const { return decode_lot_image(image, out); }

void ImportedImages::reserve(size_t count) {
    // What an image of either plug-in takes, with a file name of some
    // forty bytes.
    constexpr size_t kBytesPerImage = 768;
    bytes_.reserve(count * kBytesPerImage);
}

void ImportedImages::add(std::string_view file, std::optional<uint64_t> fileSize,
                         std::string_view sha256, const LotImage &image) {
    if (image.noImageSize) return;
    encoded_.clear();
    WireWriter encoded(encoded_);
    encode_lot_image(encoded, image);
    WireWriter out(bytes_);
    out.put(file);
    out.put(sha256);
    out.put(fileSize);
    out.put(std::string_view(encoded_));
    ++count_;
}

bool ImportedImages::next(std::string_view &rest, View &view) {
    if (rest.empty()) return false;
    WireReader in(rest);
    in.get(view.file);
    in.get(view.sha256);
    in.get(view.fileSize);
    in.get(view.image);
    rest = in.rest();
    return in.ok();
}

std::string utc_now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

LotRecord import_lot(Database &db, const LotHeader &header, std::span<const ImportedImage> images,
                     const LotSummary &summary, bool replace) {
    ImportedImages held;
    held.reserve(images.size());
    for (const ImportedImage &image : images) held.add(image);
    return import_lot(db, header, held, summary, replace);
}

LotRecord import_lot(Database &db, const LotHeader &header, const ImportedImages &images,
                     const LotSummary &summary, bool replace) {
    LotRecord lot{header.name, header.station,
                  header.importedAt.empty() ? utc_now_text() : header.importedAt, summary.images,
                  summary.allOk};
    const std::string contents = lot_contents(images);
    Transaction t(db);
    // Looked for inside the write transaction: of two imports of one lot at
    // once, the second sees the first.
    std::vector<int64_t> earlier;
    const SqlValue key[] = {lot.name, contents};
    db.run("SELECT id FROM lots WHERE name = $1 AND contents = $2", key,
           [&](const Row &r) { earlier.push_back(r.integer(0)); });
    if (!earlier.empty() && !replace) {
        throw LotAlreadyImported(
            db.name(), "lot '" + lot.name + "' is in the history already, with the same files");
    }
    for (const int64_t id : earlier) {
        const SqlValue which[] = {id};
        db.run("DELETE FROM lots WHERE id = $1", which);
    }
    int64_t lotId = 0;
    const SqlValue row[] = {
        lot.name, lot.station, lot.importedAt, int64_t(lot.images), int64_t(lot.passed), contents};
    db.run(
        "INSERT INTO lots (name, station, imported_at, images, passed, contents) "
        "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
        row, [&](const Row &r) { lotId = r.integer(0); });
    insert_images(db, lotId, images);
    note_repeated_serials(db, lotId, !earlier.empty());
    insert_figures(db, lotId, summary);
    t.commit();
    return lot;
}

}  // namespace zubcal::history
