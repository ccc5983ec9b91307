/*
 * Keeps the run's output and input streams by unit number and routes each write through them. A
 * formatted or free-format write turns its arguments into items and formats them into a buffer
 * kept across writes. It then writes the whole record in one call and checks the stream, which
 * raises OutputError under the output's name when a file unit has failed. When a WriteLog is set,
 * opens, closes, flush_all and the writes are also recorded in it.
 */
#include "text/io.hpp"

#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "text/errors.hpp"

namespace hf {

void WriteLog::add(int unit, Kind kind, std::string_view text, std::span<const Item> items) {
  Entry e{unit, kind, std::string(text), {}};
  e.items.reserve(items.size());
  for (const Item& item : items) {
    // Text items are copied into the deque, whose elements stay in place as it grows, so the
    // string_view kept in the entry outlives the caller's text.
    if (const auto* s = std::get_if<std::string_view>(&item)) {
      e.items.emplace_back(std::string_view(strings.emplace_back(*s)));
    } else {
      e.items.push_back(item);
    }
  }
  entries.push_back(std::move(e));
}

Io::Io() : console_(&std::cout), error_(&std::cerr) {}

Io::~Io() { close_all_quietly(); }

void Io::open(int unit, const std::string& path) {
  if (log_ != nullptr) log_->add(unit, WriteLog::Kind::open, path, {});
  if (in_memory_) {
    attach(unit, std::make_unique<std::ostringstream>(), path);
    return;
  }
  auto f = std::make_unique<OutFile>(path);
  OutFile* file = f.get();
  outs_[unit] = Output{std::move(f), file, path};
}

void Io::attach(int unit, std::unique_ptr<std::ostream> os, std::string name) {
  if (name.empty()) name = "unit " + std::to_string(unit);
  outs_[unit] = Output{std::move(os), nullptr, std::move(name)};
}

bool Io::is_open(int unit) const {
  return unit == kConsole || unit == kError || outs_.count(unit) != 0;
}

// The failure of an output, with the system's reason when it is a file.
void Io::fail(const Output& o) {
  // check may throw with the system's reason; otherwise the generic OutputError with err 0 ("write
  // error") is thrown.
  if (o.file != nullptr) o.file->check();
  throw OutputError(o.name, 0);
}

// Flushes and closes (a file) or flushes (an attached stream) one output.
void Io::finish(Output& o) {
  // A file is left to its own close; an attached stream is only flushed and stays open.
  if (o.file != nullptr) {
    o.file->close();
    return;
  }
  o.os->flush();
  if (!*o.os) fail(o);
}

void Io::check(int unit, const std::ostream& os) const {
  // Any other unit must be in outs_; at throws std::out_of_range if it is not.
  if (os || unit == kConsole || unit == kError) return;
  fail(outs_.at(unit));
}

void Io::close(int unit) {
  if (log_ != nullptr) log_->add(unit, WriteLog::Kind::close, {}, {});
  // extract removes the output before finish, so a unit that fails to close is gone all the same,
  // and an unopened unit costs only the log entry.
  auto node = outs_.extract(unit);
  if (!node.empty()) finish(node.mapped());
}

void Io::flush_all() {
  if (log_ != nullptr) log_->add(-1, WriteLog::Kind::flush, {}, {});
  for (auto& [unit, o] : outs_) {
    o.os->flush();
    if (!*o.os) fail(o);
  }
  console_->flush();
  error_->flush();
}

void Io::close_all() {
  // Only the first failure is kept; the loop still finishes every output, and the table is cleared
  // before the throw.
  std::optional<OutputError> first;
  for (auto& [unit, o] : outs_) {
    try {
      finish(o);
    } catch (const OutputError& e) {
      if (!first) first = e;
    }
  }
  outs_.clear();
  if (console_ != nullptr) console_->flush();
  if (first) throw *first;
}

void Io::close_all_quietly() noexcept {
  try {
    close_all();
  } catch (const OutputError&) {
    // The run reports the failure that ended it, not those that follow.
  }
}

std::ostream& Io::out(int unit) {
  if (unit == kConsole) return *console_;
  if (unit == kError) return *error_;
  auto it = outs_.find(unit);
  if (it != outs_.end()) return *it->second.os;
  if (unit == kListing) {
    open(kListing, listing_file_);
    return *outs_.at(kListing).os;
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

void Io::put(int unit, std::ostream& os, std::string_view text) {
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  check(unit, os);
}

void Io::write_text(int unit, std::string_view text) {
  if (discards(unit)) return;
  if (log_ != nullptr) log_->add(unit, WriteLog::Kind::text, text, {});
  put(unit, out(unit), text);
}

void Io::write_items(int unit, std::string_view fmt, const std::vector<Item>& items) {
  // out comes first, so a write to an unopened unit throws before it is logged or text_ is
  // touched.
  std::ostream& os = out(unit);
  if (log_ != nullptr) log_->add(unit, WriteLog::Kind::format, fmt, items);
  text_.clear();
  append_format(text_, formats_.get(fmt), items);
  put(unit, os, text_);
}

void Io::list_items(int unit, const std::vector<Item>& items) {
  std::ostream& os = out(unit);
  if (log_ != nullptr) log_->add(unit, WriteLog::Kind::list, {}, items);
  text_.clear();
  append_list(text_, items);
  put(unit, os, text_);
}

}  // namespace hf
