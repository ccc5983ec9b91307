// An output file whose every failure is known: the system's error number is
// kept at the write or close that failed, so that the message can give the
// system's reason ("No space left on device") for the very operation.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace hf {

class OutFile : public std::ostream {
 public:
  // Opens path for writing, rewriting it from its beginning; throws
  // OutputError when it cannot be opened.
  explicit OutFile(std::string path);
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  // Closes the file with what it holds; a failure then is not reported.
  ~OutFile() override;

  const std::string& path() const { return path_; }

  // Throws OutputError for the first write that failed, if any. After a
  // failure nothing more is written to the file.
  void check() const;
  // Flushes and closes the file; throws OutputError for its first failure.
  void close();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int fd);
    ~Buffer() override;
    int error() const { return error_; }
    // Writes what is held and closes the file; false on the first failure.
    bool close();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool drain();
    bool write_out(const char* s, std::size_t n);
    int fd_;
    int error_ = 0;
    std::unique_ptr<char[]> data_;
  };

  std::string path_;
  Buffer buffer_;
};

}  // namespace hf
