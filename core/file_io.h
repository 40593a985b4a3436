// Safe whole-file reads and writes on the host's file system.
//
// Reads take regular files only (a folder, a FIFO or a device is refused before anything is
// read, so nothing can hang or run on forever) and never more bytes than the caller asks for;
// they follow symbolic links the user made. Writes never follow a link: a destination that is
// a link is refused. A whole-file write goes to a temporary file in the destination's folder,
// is flushed to the disk and renamed over the old file only when complete; on any failure the
// old file is untouched and the temporary file removed. A destination that is a device or a
// FIFO (/dev/null, /dev/stdout, a pipe) is written straight into, never replaced.
//
// Failures come back as a file_status whose message names the file and the reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The outcome of a file operation: success, or the file and the reason it failed.
struct file_status {
  std::string path;
  std::string reason;  // empty on success: "is a folder", "No such file or directory", ...
  int error = 0;       // the errno value behind the reason, when the system gave one

  bool ok() const { return reason.empty(); }
  explicit operator bool() const { return ok(); }
  // "PATH: reason" (empty on success).
  std::string message() const { return ok() ? std::string() : path + ": " + reason; }

  static file_status success(const std::string& path) { return {path, {}, 0}; }
  static file_status failure(const std::string& path, int error);  // reason from strerror
  static file_status failure(const std::string& path, const std::string& reason, int error = 0);
};

// The reasons of our own, beside the system's strerror texts.
constexpr const char* REASON_FOLDER = "is a folder";
constexpr const char* REASON_NOT_REGULAR = "is not a regular file";
constexpr const char* REASON_LINK = "is a symbolic link";

struct file_closer {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Opens path for reading (binary) when it is a regular file; null with status set otherwise.
// Opening never blocks, whatever the path names.
file_ptr open_regular_file(const std::string& path, file_status& status);

// Reads at most max_bytes of the regular file path into out (replacing its contents). A file
// shorter than max_bytes gives what it has.
file_status read_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out);

// The size of the regular file path, or the reason it is not one.
file_status regular_file_size(const std::string& path, uint64_t& size);

// Writes size bytes as the whole new contents of path, atomically (see the top of this file).
file_status write_file(const std::string& path, const void* data, size_t size);
inline file_status write_file(const std::string& path, const std::string& bytes) {
  return write_file(path, bytes.data(), bytes.size());
}

// An output file written through a stdio stream (fprintf, fwrite, fseek all work) and
// completed by close(). Every write error is remembered with its reason, so that close()
// reports the first failure even when stdio itself has forgotten it.
class output_file {
 public:
  enum class mode {
    replace,   // atomic: a temporary file, renamed over path by close()
    in_place,  // path itself, truncated (for logs and traces that are read while they grow)
  };

  output_file() = default;
  ~output_file() { discard(); }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Opens path for writing. The stream is null when this fails.
  file_status open(const std::string& path, mode how = mode::replace);
  FILE* stream() const { return stream_; }
  bool is_open() const { return stream_ != nullptr; }
  const std::string& path() const { return path_; }
  // False once a write has failed (the stream stays usable; further writes are dropped).
  bool failed() const;

  // Hands the buffered bytes to the system and tells whether every write so far succeeded
  // (for files that stay open to the end, such as a log).
  file_status flush();
  // Flushes everything to the disk and, for replace mode, renames the temporary file over
  // path. On failure the temporary file is removed and the old file left as it was.
  file_status close();
  // Abandons the file: closes the stream and removes the temporary file (replace mode); a
  // file written in place keeps what it has.
  void discard();

  // Remembered state of the underlying descriptor (public for the stream's callbacks).
  struct sink {
    int fd = -1;
    int first_error = 0;
  };

 private:
  FILE* stream_ = nullptr;
  std::unique_ptr<sink> sink_;
  std::string path_;     // the destination
  std::string temp_;     // the temporary file (replace mode on a regular destination)
  bool device_ = false;  // the destination is a device or FIFO, written straight into
};

// Shows the bytes of text that are not printable ASCII as escapes (\n, \t, \xHH, \\), so that
// text read from a file can be shown on a terminal without sending it control sequences.
std::string printable(const std::string& text);
