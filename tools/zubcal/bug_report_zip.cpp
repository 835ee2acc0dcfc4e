/*
 * Streams the text of a bug report out of a zip archive. The archive is opened read-only, one
 * entry is picked by its index, and its unpacked bytes go to the caller's callback in pieces of at
 * most 128 KiB, so a large report is not held whole. Problems with the archive come back as a
 * sentence, and an empty string means that the entry was read to its end. The callback may already
 * have received text when a sentence is returned.
 */
#include "bug_report_zip.h"

#include <zip.h>

#include <memory>

namespace zubcal::tool {
namespace {

constexpr size_t kPiece = size_t{128} << 10;

// zip_discard frees the handle without writing changes back, which suits an archive that is only
// read and leaves no result to check.
struct ZipCloser {
    void operator()(zip_t *zip) const { zip_discard(zip); }
};
struct EntryCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// Meant for the short name entry only: an entry that cannot be opened gives an empty text, and a
// read error ends the text as the end of data does. The size is tested before each append, so full
// 256-byte pieces stop at 16 * 256 = 4096 bytes.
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

// The bug report's text among the archive's entries, or -1.
zip_int64_t main_entry(zip_t *zip) {
    const zip_int64_t named = zip_name_locate(zip, "main_entry.txt", 0);
    if (named >= 0) {
        std::string name = read_entry(zip, named);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        // The lookup compares whole names, so a line end left on the name would miss the entry. A
        // name that is not in the archive falls through to the search by size.
        const zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
        if (index >= 0) return index;
    }
    zip_int64_t best = -1;
    zip_uint64_t bestSize = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.name == nullptr) {
            continue;
        }
        const std::string_view name = st.name;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name;
        // "logs/bugreport-a.txt" becomes "bugreport-a.txt".
        const std::string_view base = name.substr(name.rfind('/') + 1);
        // With >= a first match of 0 bytes is still taken, and of two equally large entries the
        // later one wins.
        if (base.starts_with("bugreport") && base.ends_with(".txt") && st.size >= bestSize) {
            best = i;
            bestSize = st.size;
        }
    }
    return best;
}

}  // namespace

std::string read_bug_report_zip(const std::string &path,
                                const std::function<void(std::string_view)> &feed) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!zip) {
        zip_error_t why;
        zip_error_init_with_code(&why, error);
        // The message is copied into a std::string here because zip_error_fini releases the text
        // that zip_error_strerror points to.
        std::string text = std::string("not a readable zip archive: ") + zip_error_strerror(&why);
        zip_error_fini(&why);
        return text;
    }
    const zip_int64_t index = main_entry(zip.get());
    if (index < 0) return "a zip archive without a bug report (no bugreport*.txt)";
    // Declared after the archive's handle, so it is destroyed first and the entry is closed before
    // its archive on every return.
    std::unique_ptr<zip_file_t, EntryCloser> file(
        zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) return std::string("cannot open its bug report: ") + zip_strerror(zip.get());
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.get(), kPiece);
        if (got < 0)
            return std::string("cannot read its bug report: ") + zip_file_strerror(file.get());
        if (got == 0) return {};
        // The view points into the buffer that the next read overwrites, so the callback must copy
        // whatever it wants to keep.
        feed(std::string_view(buffer.get(), static_cast<size_t>(got)));
    }
}

}  // namespace zubcal::tool
