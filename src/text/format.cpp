// Placeholder until the routine is written.
#include "text/format.hpp"

namespace hf {

struct Format {};
FormatCache::FormatCache() = default;
FormatCache::~FormatCache() = default;
const Format& FormatCache::get(std::string_view text) {
  auto it = map_.find(std::string(text));
  if (it == map_.end()) it = map_.emplace(std::string(text), parse_format(text)).first;
  return *it->second;
}
std::unique_ptr<Format> parse_format(std::string_view) { return std::make_unique<Format>(); }
void write_format(std::ostream&, const Format&, std::span<const Item>) {}
std::string format_text(std::string_view, std::span<const Item>) { return {}; }
std::string edit_I(long long, int) { return {}; }
std::string edit_F(double, int, int) { return {}; }
std::string edit_E(double, int, int) { return {}; }

}  // namespace hf
