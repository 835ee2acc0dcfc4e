// How numbers are written for people, one form per quantity, the same in
// text, tables, pictures and pages:
// - a value (a ratio, a gain, a limit, an actuator code) in the shortest
//   form that reads back as the very value held: a float's shortest form
//   for a float, a double's for a double;
// - a statistic of a lot (mean, sd, Cpk, sigmas) to six significant digits;
// - a percentage with one decimal: "66.7%";
// - a count with its noun in the singular or plural: "1 image", "2 images".
// JSON writes values as numbers of its own; a percentage there is rounded
// to the same one decimal.
#pragma once

#include <cstdint>
#include <string>

namespace zubcal {

// Shortest exact form: 0.578 for the float 0.578f, 1.03125, 3200, -0, nan.
std::string number_text(float value);
// A double that is exactly a float (every value the records and images
// hold, widened on the way) is written as that float, so that a value reads
// the same whether it came as a float or as a double; any other double in
// its own shortest exact form.
std::string number_text(double value);

// Six significant digits, as printf's "%.6g": 0.512346, 1.71, 3200.
std::string statistic_text(double value);

// part / whole in percent, rounded to one decimal (0 for an empty whole),
// and as text with its sign: "66.7%".
double percent_value(uint64_t part, uint64_t whole);
std::string percent_text(uint64_t part, uint64_t whole);
// A percentage already taken: "66.7%".
std::string percent_text(double percent);

// "1 image", "2 images", "0 images".
std::string count_text(uint64_t n, const char *one, const char *many);

}  // namespace zubcal
