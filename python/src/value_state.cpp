/*
 * Converts the members that need special handling into Python values and back, each to_state
 * paired with a from_state that fills an object the caller already holds. The header's templates
 * pick these overloads member by member for pickling, and compare the to_state values for
 * equality. A change to one side of a pair must be matched in the other.
 */
#include "value_state.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace zubcal::python {
namespace {

// A name read back from a pickle, held for good: the names of a part are a
// few fixed texts (a CRC range's "mnf", a test's "<="), so these stay few.
std::string_view held_name(std::string name) {
    // Set nodes never move and nothing is erased, so a returned view stays valid after the lock is
    // released and later names are added. Reading "mnf" twice inserts it once and yields the same
    // stored text.
    static std::mutex guard;
    static std::set<std::string, std::less<>> names;
    const std::lock_guard<std::mutex> lock(guard);
    return *names.insert(std::move(name)).first;
}

}  // namespace

// CBOR keeps a text field's bytes as the record held them, valid UTF-8 or
// not.
py::object to_state(const Json &value) {
    const std::vector<uint8_t> bytes = Json::to_cbor(value);
    // The length is passed along because CBOR may contain zero bytes.
    return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}
void from_state(const py::handle &state, Json &value) {
    const std::string bytes = state.cast<std::string>();
    value = Json::from_cbor(bytes);
}

py::object to_state(std::string_view name) { return py::str(std::string(name)); }
void from_state(const py::handle &state, std::string_view &name) {
    name = held_name(state.cast<std::string>());
}

py::object to_state(const StatusWord &word) { return py::str(std::string(word.name)); }
void from_state(const py::handle &state, StatusWord &word) {
    const std::string name = state.cast<std::string>();
    // Only the name is pickled; the rest of the word comes from the table, so a name absent there
    // is refused and leaves the word unchanged.
    const auto *found = std::find_if(kStatusWords.begin(), kStatusWords.end(),
                                     [&](const StatusWord &w) { return w.name == name; });
    if (found == kStatusWords.end()) throw py::value_error("not a pickled zubcal result");
    word = *found;
}

py::object to_state(const LotWindow &window) { return py::make_tuple(window.low, window.high); }
void from_state(const py::handle &state, LotWindow &window) {
    const auto parts = state.cast<py::tuple>();
    window = {parts[0].cast<double>(), parts[1].cast<double>()};
}

py::object to_state(const LotLimitOutlier &outlier) {
    // The window nests as its own tuple: file "a.bin", value 3.5 and limits 1 to 3 give ("a.bin",
    // 3.5, (1.0, 3.0)).
    return py::make_tuple(outlier.file, outlier.value, to_state(outlier.window));
}
void from_state(const py::handle &state, LotLimitOutlier &outlier) {
    const auto parts = state.cast<py::tuple>();
    outlier.file = parts[0].cast<std::string>();
    outlier.value = parts[1].cast<double>();
    from_state(parts[2], outlier.window);
}

py::object to_state(const LotSigmaOutlier &outlier) {
    return py::make_tuple(outlier.file, outlier.value, outlier.sigmas);
}
void from_state(const py::handle &state, LotSigmaOutlier &outlier) {
    const auto parts = state.cast<py::tuple>();
    outlier = {parts[0].cast<std::string>(), parts[1].cast<double>(), parts[2].cast<double>()};
}

py::object to_state(const py::object &value) { return value; }
void from_state(const py::handle &state, py::object &value) {
    // Borrowing adds a reference, so the value outlives the state tuple it came from.
    value = py::reinterpret_borrow<py::object>(state);
}

}  // namespace zubcal::python
