// The fault of a block description that cannot be written as control-file
// text, or of a JSON form that is not a block.
#pragma once

#include <stdexcept>
#include <string>

namespace hf {

// "WHERE: expected EXPECTED, found "FOUND"": where names the block and the
// field ("block 2, hyperfine record of subspectrum 3, DI") or the JSON path
// ("block.subspectra[2].own.DI"); found is the offending value (shown with
// its control characters as \xHH), left out when empty. An invalid_argument:
// the value given is at fault, not the program.
class DescriptionError : public std::invalid_argument {
 public:
  DescriptionError(std::string where, std::string expected, std::string found = {});
  const std::string& where() const { return where_; }
  const std::string& expected() const { return expected_; }
  const std::string& found() const { return found_; }

 private:
  std::string where_, expected_, found_;
};

}  // namespace hf
