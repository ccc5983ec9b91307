/*
 * Builds the message of a DescriptionError from its three parts and also keeps the parts, so
 * callers can read them separately.
 */
#include "block/description_error.hpp"

#include "text/errors.hpp"

namespace hf {

namespace {

std::string describe(const std::string& where, const std::string& expected,
                     const std::string& found) {
  std::string s = where + ": expected " + expected;
  // An empty found leaves the message at "where: expected ...".
  if (!found.empty()) s += ", found \"" + printable(found) + "\"";
  return s;
}

}  // namespace

DescriptionError::DescriptionError(std::string where, std::string expected, std::string found)
    : std::invalid_argument(describe(where, expected, found)),
      where_(std::move(where)),
      expected_(std::move(expected)),
      found_(std::move(found)) {}

}  // namespace hf
