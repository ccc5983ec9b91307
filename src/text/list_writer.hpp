// Free-format (list-directed) output: console lines, the velocity table, the
// header of the parameter table.
#pragma once

#include <span>
#include <string>

#include "text/item.hpp"

namespace hf {

// Appends the lines that one free-format write of the items gives, each
// ending with '\n'.
void append_list(std::string& out, std::span<const Item> items);

// One real as a free-format item: a blank, a sign or blank, 9 significant
// digits in fixed or exponent form (" -10.", "  0.5", "  1.E-05").
std::string list_real(float v);

// The general rule behind list_real, for any value and number of significant
// digits (17 for a double item); list_real(v) is list_number_text(v, 9).
std::string list_number_text(double v, int digits);

}  // namespace hf
