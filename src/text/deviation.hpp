// A value with its standard deviation as the texts of a table: the deviation
// rounded to two significant digits and the value to the same decimal place,
// so that no digit is printed that the deviation does not allow.
#pragma once

#include <string>
#include <string_view>

namespace hf {

struct ValueText {
  std::string value;
  std::string deviation;
};

// The value rounded to `decimals` decimals, or for a negative count to a
// multiple of 10^-decimals ("274620" for 274617.03 and -1), as plain text with
// no blanks: "0.403", "-0.110". Rounded on the exact binary value, ties to
// even; no minus sign when every printed digit is 0. "nan", "inf" and "-inf"
// for values that are not finite.
std::string decimal_text(double value, int decimals);

// A fitted value with its standard deviation sd. A deviation above 0 is
// rounded to two significant digits and the value to the same place:
// (0.40321, 0.0123) gives "0.403" and "0.012"; (12.3456, 0.0996) gives "12.35"
// and "0.10" (0.0996 rounds to 0.10, two digits at two decimals). A
// deviation of 0 allows no place: the value is written to `decimals`, the
// precision the report prints it with, and the deviation as "0". So is a
// deviation below the resolution of a single-precision value, |value| x 2^-24
// (rounding, not a deviation), and one that is not finite, written "nan" or
// "inf".
ValueText with_deviation(double value, double sd, int decimals);

// A value that was not adjusted: written to `decimals`, with `mark` ("fixed")
// in place of its deviation.
ValueText without_deviation(double value, int decimals, std::string_view mark);

}  // namespace hf
