/*
 * Writes an output file through its own 64 KiB buffer straight to a file descriptor, so that the
 * errno of the first failed write or close is kept. The constructor opens the file and throws if
 * it cannot; after that, output reaches the Buffer through xsputn and overflow. Flushes, a full
 * buffer and close all go through drain, which does nothing more once error_ is set. close()
 * records that failure as badbit and then check() throws OutputError with the kept error number.
 */
#include "text/out_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/errors.hpp"

namespace hf {

namespace {

// The run hands its files to the system at the end of every block; in
// between, what it writes goes out in pieces of this size.
constexpr std::size_t kBufferSize = 64 * 1024;

int open_for_writing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;  // before anything else can change it
    throw OutputError(path, err, true);
  }
  return fd;
}

}  // namespace

OutFile::Buffer::Buffer(int fd) : fd_(fd), data_(new char[kBufferSize]) {
  setp(data_.get(), data_.get() + kBufferSize);
}

OutFile::Buffer::~Buffer() { close(); }

bool OutFile::Buffer::write_out(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd_, s, n);
    // A write cut short by a signal is retried with the same bytes.
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      // A write that writes nothing without an error would loop for ever.
      error_ = k < 0 ? errno : EIO;
      return false;
    }
    s += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool OutFile::Buffer::drain() {
  // The put area is reset before writing, so held bytes are dropped, not retried, if the write
  // fails or an error is already recorded.
  const auto n = static_cast<std::size_t>(pptr() - pbase());
  setp(data_.get(), data_.get() + kBufferSize);
  return error_ == 0 && (n == 0 || write_out(data_.get(), n));
}

OutFile::Buffer::int_type OutFile::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutFile::Buffer::xsputn(const char* s, std::streamsize n) {
  const auto size = static_cast<std::size_t>(n);
  if (static_cast<std::size_t>(epptr() - pptr()) >= size) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }
  if (!drain()) return 0;
  // A piece of at least a buffer's size goes straight to the file after the held bytes, not
  // through the buffer.
  if (size >= kBufferSize) return write_out(s, size) ? n : 0;
  std::memcpy(pptr(), s, size);
  pbump(static_cast<int>(n));
  return n;
}

int OutFile::Buffer::sync() { return drain() ? 0 : -1; }

bool OutFile::Buffer::close() {
  // A second close (as from the destructor after close()) only reports the result already
  // recorded.
  if (fd_ < 0) return error_ == 0;
  drain();
  // A close error is kept only when no earlier failure was, so the first failure is the one
  // reported.
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  return error_ == 0;
}

// path_ is declared before buffer_, so it is built before open_for_writing reads it; the stream is
// attached to buffer_ only after buffer_ exists.
OutFile::OutFile(std::string path)
    : std::ostream(nullptr), path_(std::move(path)), buffer_(open_for_writing(path_)) {
  rdbuf(&buffer_);
}

OutFile::~OutFile() = default;

void OutFile::check() const {
  if (buffer_.error() != 0) throw OutputError(path_, buffer_.error());
}

void OutFile::close() {
  if (!buffer_.close()) setstate(badbit);
  check();
}

}  // namespace hf
