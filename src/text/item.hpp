// One item of a formatted or free-format write.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hf {

// Text items are views: they must outlive the write call only.
using Item = std::variant<int, float, double, std::string_view>;

namespace detail {
inline void push_item(std::vector<Item>& v, int x) { v.emplace_back(x); }
inline void push_item(std::vector<Item>& v, float x) { v.emplace_back(x); }
inline void push_item(std::vector<Item>& v, double x) { v.emplace_back(x); }
inline void push_item(std::vector<Item>& v, std::string_view x) { v.emplace_back(x); }
inline void push_item(std::vector<Item>& v, const std::string& x) {
  v.emplace_back(std::string_view(x));
}
inline void push_item(std::vector<Item>& v, const char* x) {
  v.emplace_back(std::string_view(x));
}
template <class T>
void push_item(std::vector<Item>& v, std::span<T> s) {
  for (const auto& x : s) push_item(v, x);
}
template <class T>
void push_item(std::vector<Item>& v, const std::vector<T>& s) {
  for (const auto& x : s) push_item(v, x);
}
}  // namespace detail

// Flattens the arguments of a write into items; spans and vectors give one item
// per element, in order.
template <class... A>
std::vector<Item> make_items(const A&... a) {
  std::vector<Item> v;
  (detail::push_item(v, a), ...);
  return v;
}

}  // namespace hf
