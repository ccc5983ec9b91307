// Appending forms of the edit descriptors, used by the format-list writer so
// that a report line is built without a temporary string per item.
#pragma once

#include <string>
#include <string_view>

namespace hf::edit {

void append_I(std::string& out, long long v, int w);
void append_F(std::string& out, double v, int w, int d);
void append_E(std::string& out, double v, int w, int d);
// Aw: the first w characters of the text, or the text after w − length blanks
// when it is shorter; w < 0 writes the whole text (plain A).
void append_A(std::string& out, std::string_view text, int w);

// The d significant digits (1 ≤ d ≤ 9) of v rounded half to even, and the
// power of ten of the first, for a v that is a float of magnitude 2^-11 .. 2^24
// (the values of the report), by integer arithmetic; what the general
// conversion gives in scientific form. False, with nothing written, for any
// other v or d.
bool float_scientific(double v, int d, char* digits, int& exponent);

}  // namespace hf::edit
