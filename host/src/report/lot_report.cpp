/*
 * Writes the report on a whole lot as one page, in two passes over its images. The first runs the
 * lot session: each row that comes in feeds the statistics, the pictures and the notes on
 * failures, and is spilled to a temporary file. From the totals it then picks the images worth a
 * full sheet and decodes only those again in workers. The page goes out piece by piece at the end,
 * with the table of every image replayed from the spill, so the rows need not be held in memory.
 * Spill order and input order must agree, since the table's links go by index.
 */
#include <zub_cal_host/core/message_parts.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/core/wire.h>
#include <zub_cal_host/lot/lot_pictures.h>
#include <zub_cal_host/report/lot_report.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/report/sheet_render.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>

namespace zubcal::report {
namespace {

// The lot as its title names it: a folder by its name, several inputs by
// the first and how many more; and where it lies, as an absolute path.
std::pair<std::string, std::string> lot_name_and_path(const std::vector<std::string> &inputs) {
    namespace fs = std::filesystem;
    // Uses the overload that reports errors through a code, so a path that cannot be resolved does
    // not throw. The last step matters because "lot/" has an empty file name, which would leave
    // the title empty; a bare root is kept as it is.
    const auto absolute = [](const std::string &input) {
        std::error_code error;
        fs::path p = fs::absolute(fs::path(input), error).lexically_normal();
        if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // "lot/" -> "lot"
        return p;
    };
    // Needs at least one input.
    const fs::path first = absolute(inputs[0]);
    std::string name = file_name_text(first.filename().string());
    if (inputs.size() > 1) name += " and " + std::to_string(inputs.size() - 1) + " more";
    fs::path where = inputs.size() == 1 ? first : first.parent_path();
    for (size_t i = 0; inputs.size() > 1 && i < inputs.size(); ++i) {
        const fs::path p = absolute(inputs[i]).parent_path();
        // Shortens where until it is a leading part of this input's folder, comparing whole path
        // components, so "/data/lot1" does not count as a parent of "/data/lot10/x". Inputs
        // "/data/a/x" and "/data/b/y" start from "/data/a" and end at "/data". The root is its own
        // parent, so it is replaced by an empty path, which ends the loop.
        while (!where.empty() &&
               std::mismatch(where.begin(), where.end(), p.begin(), p.end()).first != where.end()) {
            where = where.parent_path() == where ? fs::path() : where.parent_path();
        }
    }
    return {name, file_name_text(where.string())};
}

// The images of a lot, kept out of memory until the page's table of every
// image is written: encoded, in a temporary file that goes with the process.
class ImageSpill {
  public:
    // tmpfile's file has no name to clean up: closing it in the destructor removes it.
    ImageSpill() : file_(std::tmpfile()) {
        if (file_ == nullptr) throw Error("temporary file", std::strerror(errno));
    }
    ~ImageSpill() { std::fclose(file_); }
    // The object owns the open file; a copy would close it a second time.
    ImageSpill(const ImageSpill &) = delete;
    ImageSpill &operator=(const ImageSpill &) = delete;

    void add(const LotImage &image) {
        if (!write_part(file_, encode_lot_image(image))) fail();
    }
    // Calls each(index, image) for every image added, in order.
    void replay(const std::function<void(size_t, const LotImage &)> &each) {
        // C requires a flush or a seek between writing and reading one stream; the seek also goes
        // back to the first image.
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) fail();
        std::string bytes;
        for (size_t i = 0; read_part(file_, bytes); ++i) {
            LotImage image;
            if (!decode_lot_image(bytes, image)) fail();
            each(i, image);
        }
        // read_part ends the loop on an error as well as at the end, so the stream is asked which
        // it was; otherwise a read error could pass for a shorter lot.
        if (std::ferror(file_)) fail();
    }

  private:
    [[noreturn]] void fail() { throw Error("temporary file", std::strerror(errno)); }
    std::FILE *file_;
};

// The kinds of failure an image shows, each with its plug-in: a block's
// status ("dw wbStatus LIMIT_FAILURE"), or the image not decoded.
std::vector<std::string> failure_kinds(const LotImage &image) {
    const std::string plugin = image.plugin.empty() ? "none" : image.plugin;
    // An image that was not decoded counts as one kind per plug-in, whatever the error text says,
    // and its statuses are not looked at.
    if (!image.error.empty()) return {plugin + " not decoded"};
    std::vector<std::string> kinds;
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        const std::optional<int32_t> &code = image.status[w];
        // A block without a status is no failure, so an image can give an empty list.
        if (!code || *code == OK) continue;
        kinds.push_back(plugin + " " + std::string(kBatchColumns[kFirstStatusColumn + w].name) +
                        " " + status_name(*code));
    }
    return kinds;
}
}  // namespace

std::string run_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64];
    // strftime returns 0 when the text does not fit, and the buffer's content is then unspecified,
    // so it must not be used.
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) == 0) {
        return "an unknown time";
    }
    return text;
}

// Picks the inputs that get a full sheet, at most maxSheets of them, and counts how many deserved
// one, so the page can say what it leaves out.
SheetChoice choose_sheets(const LotSummary &stats, const std::vector<Input> &inputs,
                          const LotSeen &seen) {
    std::set<std::string> outlierFiles;
    for (const LotKindSummary &kind : stats.kinds) {
        for (const LotParameterSummary &p : kind.parameters) {
            for (const auto &o : p.outsideList) outlierFiles.insert(o.file);
            for (const auto &o : p.beyond3Sigma) outlierFiles.insert(o.file);
        }
    }
    std::vector<size_t> outlierInputs;
    if (!outlierFiles.empty()) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            // The statistics know files only by their displayed name, so the path goes through the
            // same conversion before it is looked up. Inputs that share a name all match.
            if (outlierFiles.count(file_name_text(inputs[i].path))) outlierInputs.push_back(i);
        }
    }
    std::vector<size_t> chosen;
    std::set<size_t> taken;
    const auto take = [&](size_t i) {
        // Room is tested first, so a full list takes nothing more; the set drops an input that was
        // already taken for another reason.
        if (chosen.size() < seen.maxSheets && taken.insert(i).second) chosen.push_back(i);
    };
    // One image per kind of failure, and the plug-ins they show, whatever
    // the room: what is wanted does not depend on how much is shown.
    std::set<std::string> failureKinds, shownPlugins;
    std::vector<size_t> kindInputs;
    for (size_t k = 0; k < seen.failures.size(); ++k) {
        bool newKind = false;
        for (const std::string &kind : failure_kinds(seen.failures[k])) {
            // Uses |= so that every kind of the image is recorded, also after the first new one.
            // An image showing only known kinds adds nothing.
            newKind |= failureKinds.insert(kind).second;
        }
        if (newKind) {
            kindInputs.push_back(seen.failureInputs[k]);
            shownPlugins.insert(seen.failures[k].plugin);
        }
    }
    std::vector<size_t> samples;
    for (const auto &[plugin, input] : seen.firstOfPlugin) {
        // A plug-in already seen on a failure sheet needs no sample of its own.
        if (!shownPlugins.count(plugin)) samples.push_back(input);
    }
    // The order of these loops is the priority when room is short: one image per kind of failure,
    // a sample per remaining plug-in, outliers, then the other failures.
    for (const size_t i : kindInputs) take(i);
    for (const size_t i : samples) take(i);
    for (const size_t i : outlierInputs) take(i);
    for (const size_t i : seen.failureInputs) take(i);
    std::set<size_t> wanted(seen.failureInputs.begin(), seen.failureInputs.end());
    wanted.insert(outlierInputs.begin(), outlierInputs.end());
    wanted.insert(samples.begin(), samples.end());
    // A set counts an input wanted for two reasons once; failures beyond the stored list are added
    // as a number. With 250 failures, 200 of them stored, and 3 passing outliers, that is 203 + 50
    // = 253.
    return {chosen, wanted.size() + (seen.failureCount - seen.failureInputs.size())};
}

void write_lot_report(const std::vector<Input> &inputs, const LotReportRun &run,
                      const LotReportSteps &steps) {
    LotStats lot([&inputs](uint64_t i) { return file_name_text(inputs[i].path); });
    LotPictures pictures;
    ImageSpill spill;
    // Failing images as they come: the first ones for the list and the sheets.
    constexpr size_t kFailuresListed = 200;
    LotSeen seen;
    seen.maxSheets = run.sheets;

    // A worker's part of each row: the shading entries of the decode it was
    // made from (none when the shading did not decode).
    std::vector<float> decodedLsc;
    LotSessionSteps rowSteps;
    rowSteps.seen = [&](const DecodeResult &r) {
        // Hands the shading tables over to part below, as one flat run of floats; seen must
        // therefore run before part for the same image.
        if (r.lsc && r.lsc->dataValid == 1) {
            const float *first = &r.lsc->gainTables[0][0];
            decodedLsc.assign(first, first + LSC_TABLE_COUNT * LSC_TABLE_ENTRIES);
        }
    };
    rowSteps.part = [&](const ImageRow &) {
        std::string part;
        WireWriter w(part);
        w.put(std::span<const float>(decodedLsc));
        // Cleared after each row, or an image without shading would send the tables of the image
        // before it.
        decodedLsc.clear();
        return part;
    };
    std::vector<float> lsc;
    rowSteps.take = [&](size_t input, const LotSessionRow &row) -> std::optional<bool> {
        WireReader in(row.part);
        in.get(lsc);
        // The row is checked before anything is counted, so a part that does not read to its exact
        // end leaves the statistics, pictures and spill untouched.
        if (!in.ok() || !in.atEnd()) return std::nullopt;
        const LotImage &image = row.image;
        lot.add(image);
        if (steps.taken) steps.taken(input, row);
        pictures.add(image,
                     lsc.empty() ? std::nullopt : std::optional<std::span<const float>>(lsc));
        spill.add(image);
        if (image.error.empty() && !image.plugin.empty())
            seen.firstOfPlugin.emplace(image.plugin, input);
        // A file of no image size is no image, so no failed one.
        const bool ok = (image.ok && image.error.empty()) || image.noImageSize;
        if (!ok) {
            ++seen.failureCount;
            // All failures are counted but only the first 200 kept. Both lists grow together,
            // since choose_sheets pairs them by index.
            if (seen.failures.size() < kFailuresListed) {
                seen.failures.push_back(image);
                seen.failureInputs.push_back(input);
            }
        }
        return ok;
    };
    // The callbacks refer to locals of this function, and the totals below are complete only once
    // this call has returned.
    run_lot_session(inputs, {run.options, run.setup, run.fingerprint, run.progress, {}}, rowSteps);
    if (steps.decoded) steps.decoded();

    const LotSummary stats = lot.summary();
    const SheetChoice choice = choose_sheets(stats, inputs, seen);
    const std::vector<size_t> &chosen = choice.chosen;
    const size_t wantedCount = choice.wanted;

    // Anchors by file as the statistics name it, and by input.
    std::unordered_map<std::string, std::string> anchors;
    // Two maps, because the statistics link by displayed name, which two inputs can share, while
    // the table's rows know their exact input.
    std::unordered_map<size_t, std::string> inputAnchors;
    std::vector<std::string> anchorOfInput(chosen.size());
    for (size_t k = 0; k < chosen.size(); ++k) {
        anchorOfInput[k] = "image-" + std::to_string(chosen[k]);
        anchors[file_name_text(inputs[chosen[k]].path)] = anchorOfInput[k];
        inputAnchors[chosen[k]] = anchorOfInput[k];
    }
    const SheetLink link = [&](const std::string &file) {
        const auto found = anchors.find(file);
        return found == anchors.end() ? std::string() : found->second;
    };

    std::vector<Input> sheetInputs;
    for (const size_t i : chosen) sheetInputs.push_back(inputs[i]);
    const auto sheets = render_in_workers(
        sheetInputs, run.setup,
        [&](size_t k, BatchWorker &decoder) {
            return image_sheet_html(
                decode_for_sheet(sheetInputs[k].path, anchorOfInput[k], decoder, run.options)
                    .sheet);
        },
        [&](size_t k, const std::string &why) {
            // An image whose rendering failed still gets a sheet with the reason under its usual
            // anchor, so links to it keep working.
            SheetInput sheet;
            sheet.name = file_name_text(inputs[chosen[k]].path);
            sheet.anchor = anchorOfInput[k];
            sheet.error = why;
            return image_sheet_html(sheet);
        });

    const auto [lotName, lotPath] = lot_name_and_path(run.named);
    // The sections are made before the first write, because the contents list comes ahead of them
    // on the page.
    const std::string overview = lot_overview_html(stats, pictures, link);
    const std::string failureList = failures_html(seen.failures, seen.failureCount, link);
    const std::string sheetsHeading = sheets_heading_html(sheets.size(), wantedCount);
    const std::string tableHead = summary_table_begin(lot.images());
    steps.write(
        page_begin("Calibration lot report: " + lotName, lotPath + ", run " + run_time_text()));
    steps.write(run.versionNote);
    steps.write(contents_html({overview, failureList, sheetsHeading, tableHead}));
    steps.write(overview);
    steps.write(failureList);
    steps.write(sheetsHeading);
    for (const auto &s : sheets) steps.write(s);
    steps.write(tableHead);
    spill.replay([&](size_t i, const LotImage &image) {
        // Files of no image size get no row, but they were spilled and still use up an index,
        // which keeps i equal to the input's number.
        if (image.noImageSize) return;
        const auto found = inputAnchors.find(i);
        steps.write(summary_row_html(image, found == inputAnchors.end() ? "" : found->second));
    });
    steps.write(summary_table_end());
    steps.write(page_end());
    steps.done({stats, lot.images(), lot.allOk(), sheets.size()});
}

}  // namespace zubcal::report
