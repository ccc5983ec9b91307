#include "text/io.hpp"

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace hf {

Io::Io() : console_(&std::cout), error_(&std::cerr) {}

Io::~Io() { close_all(); }

void Io::open(int unit, const std::string& path) {
  auto f = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
  if (!*f) throw std::runtime_error("cannot open \"" + path + "\" for writing");
  outs_[unit] = std::move(f);
}

void Io::attach(int unit, std::unique_ptr<std::ostream> os) { outs_[unit] = std::move(os); }

bool Io::is_open(int unit) const {
  return unit == kConsole || unit == kError || outs_.count(unit) != 0;
}

void Io::close(int unit) {
  auto it = outs_.find(unit);
  if (it == outs_.end()) return;
  it->second->flush();
  outs_.erase(it);
}

void Io::flush_all() {
  for (auto& [unit, os] : outs_) os->flush();
  console_->flush();
  error_->flush();
}

void Io::close_all() {
  for (auto& [unit, os] : outs_) os->flush();
  outs_.clear();
  if (console_ != nullptr) console_->flush();
}

std::ostream& Io::out(int unit) {
  if (unit == kConsole) return *console_;
  if (unit == kError) return *error_;
  auto it = outs_.find(unit);
  if (it != outs_.end()) return *it->second;
  if (unit == kListing) {
    const std::string path = listing_path_.empty() ? "fort.7" : listing_path_ + "/fort.7";
    open(kListing, path);
    return *outs_.at(kListing);
  }
  throw std::logic_error("write to unit " + std::to_string(unit) + ", which is not open");
}

void Io::open_input(int unit, const std::string& path) { ins_[unit] = LineSource::from_file(path); }

void Io::attach_input(int unit, LineSource src) { ins_[unit] = std::move(src); }

LineSource& Io::in(int unit) {
  auto it = ins_.find(unit);
  if (it == ins_.end())
    throw std::logic_error("read from unit " + std::to_string(unit) + ", which is not open");
  return it->second;
}

void Io::write_items(int unit, std::string_view fmt, const std::vector<Item>& items) {
  write_format(out(unit), formats_.get(fmt), items);
}

void Io::list_items(int unit, const std::vector<Item>& items) {
  std::ostream& os = out(unit);
  for (const auto& line : list_lines(items)) os << line << '\n';
}

}  // namespace hf
