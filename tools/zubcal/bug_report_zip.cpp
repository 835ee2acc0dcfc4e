/*
 * Finds the bug report texts inside a zip archive and streams them through libzip. Callers get
 * entry names from bug_report_entries and pass one to read_bug_report_entry; each call opens the
 * archive again by its path, so no handle is shared between them. Problems come back as words: the
 * first call fills `problem`, the second returns them.
 */
#include "bug_report_zip.h"

#include <zip.h>

#include <memory>

namespace zubcal::tool {
namespace {

constexpr size_t kPiece = size_t{128} << 10;

// zip_discard closes the archive without writing anything back, which fits the read-only open.
struct ZipCloser {
    void operator()(zip_t *zip) const { zip_discard(zip); }
};
struct EntryCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// The size is checked before each append, so the text stops a little past 4096 bytes at most,
// however large the entry is. A failed read ends the loop and keeps what came before it.
std::string read_entry(zip_t *zip, zip_int64_t index) {
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(zip, index, 0));
    if (!file) return {};
    std::string text;
    char buffer[256];
    zip_int64_t got = 0;
    while ((got = zip_fread(file.get(), buffer, sizeof buffer)) > 0 && text.size() < 4096) {
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

std::unique_ptr<zip_t, ZipCloser> open_zip(const std::string &path, std::string &problem) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!zip) {
        zip_error_t why;
        zip_error_init_with_code(&why, error);
        // Copied into `problem` before zip_error_fini releases the error the message belongs to.
        problem = std::string("not a readable zip archive: ") + zip_error_strerror(&why);
        zip_error_fini(&why);
    }
    return zip;
}

}  // namespace

std::vector<std::string> bug_report_entries(const std::string &path, std::string &problem) {
    const std::unique_ptr<zip_t, ZipCloser> zip = open_zip(path, problem);
    if (!zip) return {};
    const zip_int64_t named = zip_name_locate(zip.get(), "main_entry.txt", 0);
    if (named >= 0) {
        std::string name = read_entry(zip.get(), named);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        // A name the archive does not hold falls through to the scan below.
        if (zip_name_locate(zip.get(), name.c_str(), 0) >= 0) return {name};
    }
    std::vector<std::string> entries;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            st.name == nullptr) {
            continue;
        }
        const std::string_view name = st.name;
        // Without a '/', npos + 1 wraps to 0 and the whole name is kept; "a/bugreport-1.txt" gives
        // "bugreport-1.txt".
        const std::string_view base = name.substr(name.rfind('/') + 1);
        if (base.starts_with("bugreport") && base.ends_with(".txt")) entries.emplace_back(name);
    }
    if (entries.empty()) problem = "a zip archive without a bug report (no bugreport*.txt)";
    return entries;
}

std::string read_bug_report_entry(const std::string &path, const std::string &entry,
                                  const std::function<void(std::string_view)> &feed) {
    std::string problem;
    const std::unique_ptr<zip_t, ZipCloser> zip = open_zip(path, problem);
    if (!zip) return problem;
    const zip_int64_t index = zip_name_locate(zip.get(), entry.c_str(), 0);
    std::unique_ptr<zip_file_t, EntryCloser> file(
        index < 0 ? nullptr : zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) return "cannot open its bug report " + entry + ": " + zip_strerror(zip.get());
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.get(), kPiece);
        if (got < 0) {
            return "cannot read its bug report " + entry + ": " + zip_file_strerror(file.get());
        }
        if (got == 0) return {};
        // The view points into the reused buffer, so `feed` must copy what it wants to keep.
        // Pieces can end inside a line, and a later read error does not take back those already
        // fed.
        feed(std::string_view(buffer.get(), static_cast<size_t>(got)));
    }
}

}  // namespace zubcal::tool
