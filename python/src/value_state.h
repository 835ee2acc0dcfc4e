// The parts of a result (a check's blocks, a diff's fields, the lot
// statistics' figures) as values: their pickled state is their members, in
// order, as Python values, from which pickle, copy and deepcopy make them
// again; two parts are equal when their states are, so that a copy equals
// its original.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <zub_cal_host/lot/lot_summary.h>
#include <zub_cal_host/text/record_json.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::python {

namespace py = pybind11;

// The members that are no plain value: a JSON value as its text, a name
// from a fixed table (a string_view) as its text, a status word by name,
// the lot's outliers as tuples, and a Python value as itself.
py::object to_state(const Json &value);
py::object to_state(std::string_view name);
py::object to_state(const StatusWord &word);
py::object to_state(const LotWindow &window);
py::object to_state(const LotLimitOutlier &outlier);
py::object to_state(const LotSigmaOutlier &outlier);
py::object to_state(const py::object &value);
void from_state(const py::handle &state, Json &value);
void from_state(const py::handle &state, std::string_view &name);
void from_state(const py::handle &state, StatusWord &word);
void from_state(const py::handle &state, LotWindow &window);
void from_state(const py::handle &state, LotLimitOutlier &outlier);
void from_state(const py::handle &state, LotSigmaOutlier &outlier);
void from_state(const py::handle &state, py::object &value);

// Any other member as pybind11 converts it (a registered part as itself,
// which pickles and compares in its own right); lists and optionals member
// by member.
template <typename T>
py::object to_state(const T &value) {
    return py::cast(value);
}
template <typename T>
py::object to_state(const std::vector<T> &values) {
    py::list out;
    for (const T &value : values) out.append(to_state(value));
    return out;
}
template <typename T>
py::object to_state(const std::optional<T> &value) {
    return value ? to_state(*value) : py::none();
}
template <typename T>
void from_state(const py::handle &state, T &value) {
    value = state.cast<T>();
}
template <typename T>
void from_state(const py::handle &state, std::vector<T> &values) {
    values.clear();
    for (const py::handle item : state.cast<py::list>()) from_state(item, values.emplace_back());
}
template <typename T>
void from_state(const py::handle &state, std::optional<T> &value) {
    if (state.is_none()) {
        value.reset();
    } else {
        from_state(state, value.emplace());
    }
}

template <typename T, auto... Members>
py::tuple value_state(const T &value) {
    return py::make_tuple(to_state(value.*Members)...);
}

// The class registered in `m` as `name`.
template <typename T>
py::class_<T> registered_class(const py::module_ &m, const char *name) {
    return py::reinterpret_borrow<py::class_<T>>(m.attr(name));
}

// Makes a part registered as `c` pickle, copy and compare by the given
// members, which together are the whole of it.
template <auto... Members, typename T, typename... Options>
void add_value_state(py::class_<T, Options...> c) {
    c.def(py::pickle([](const T &value) { return value_state<T, Members...>(value); },
                     [](const py::tuple &state) {
                         if (state.size() != sizeof...(Members)) {
                             throw py::value_error("not a pickled zubcal result");
                         }
                         T value;
                         size_t i = 0;
                         (from_state(state[i++], value.*Members), ...);
                         return value;
                     }));
    c.def("__eq__", [](const T &value, const py::object &other) -> py::object {
        if (!py::isinstance<T>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        return py::bool_(value_state<T, Members...>(value).equal(
            value_state<T, Members...>(other.cast<const T &>())));
    });
}

}  // namespace zubcal::python
