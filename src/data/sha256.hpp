// SHA-256 of a file's bytes, for the provenance of the data a block read.
#pragma once

#include <string>
#include <string_view>

namespace hf {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace hf
