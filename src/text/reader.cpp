// Placeholder until the routine is written.
#include "text/reader.hpp"

namespace hf {

LineSource::LineSource(std::string name, std::string_view) : name_(std::move(name)) {}
LineSource LineSource::from_file(const std::string& path) { return LineSource(path, ""); }
std::optional<std::string_view> LineSource::next() { return std::nullopt; }
void read_free(LineSource&, std::string_view, std::span<const Target>) {}


}  // namespace hf
