/*
 * Reads and writes files through raw POSIX descriptors and reports each outcome as a file_status.
 * The readers share one opening step that accepts nothing but regular files. Output goes through a
 * stdio stream whose callbacks write to a descriptor and keep the first error, so callers may
 * ignore the results of single writes and look at the status from close(). By default a new or
 * regular target is built in a temporary file beside it and renamed over it at close(), which
 * leaves the old contents in place until the new ones are complete. Devices and in_place files are
 * written directly.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t READ_CHUNK = 65536;
constexpr size_t STREAM_BUFFER = 65536;
constexpr size_t NAME_MAX_BYTES = 255;  // longest name of one folder entry on Linux file systems

// Opens path for reading without blocking (a FIFO would wait for a writer) and keeps it only
// when it is a regular file. The descriptor is blocking again on success.
int open_regular_fd(const std::string& path, file_status& status, struct stat* info = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    status = file_status::failure(path, errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    status = file_status::failure(path, errno);
    ::close(fd);
    return -1;
  }
  // The type is tested on the open descriptor, not on the path, so the file examined is the very
  // one that is read, even if the name is given to another file meanwhile.
  if (!S_ISREG(st.st_mode)) {
    status = S_ISDIR(st.st_mode) ? file_status::failure(path, REASON_FOLDER, EISDIR)
                                 : file_status::failure(path, REASON_NOT_REGULAR, EINVAL);
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (info) *info = st;
  status = file_status::success(path);
  return fd;
}

// The stream callbacks of an output file: plain descriptor I/O that remembers the first error.
ssize_t sink_write(void* cookie, const char* data, size_t size) {
  auto* s = static_cast<output_file::sink*>(cookie);
  if (s->first_error) return 0;  // the file is already incomplete: drop the rest
  size_t done = 0;
  // A write may accept only part of the data, so the rest is offered again until all of it is out.
  // A result of 0 would loop forever and is treated as a full disk.
  while (done < size) {
    ssize_t n = ::write(s->fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s->first_error = n < 0 ? errno : ENOSPC;
      return 0;  // stdio marks the stream as failed
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The stream expects the new absolute position back in offset, whatever whence was.
int sink_seek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<output_file::sink*>(cookie);
  off_t at = ::lseek(s->fd, *offset, whence);
  if (at < 0) {
    if (!s->first_error) s->first_error = errno;
    return -1;
  }
  *offset = at;
  return 0;
}

int sink_close(void*) { return 0; }  // output_file closes the descriptor after syncing it

// "dir/.name.<pid>-<n>.tmp", the name cut so that the entry stays within the length limit.
std::string temp_name_for(const std::string& path, unsigned attempt) {
  // Shared by all output files of the process: together with the process id it gives two files
  // open at once different names, even for the same target.
  static std::atomic<unsigned> counter{0};
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tail = "." + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1) + attempt) + ".tmp";
  // The 1 is for the leading dot. With the tail ".1234-0.tmp" (11 bytes) there is room for 255 - 1
  // - 11 = 243 bytes of the name.
  size_t room = NAME_MAX_BYTES - 1 - tail.size();
  if (base.size() > room) base.resize(room);
  return dir + "." + base + tail;
}

// Makes the rename itself durable; a folder that cannot be synced changes nothing.
void sync_folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
}  // namespace

file_status file_status::failure(const std::string& path, int error) {
  // An error of 0 still gets a message, that of EIO, while the stored code stays 0.
  return {path, std::strerror(error ? error : EIO), error};
}

file_status file_status::failure(const std::string& path, const std::string& reason, int error) {
  return {path, reason.empty() ? std::string("failed") : reason, error};
}

file_ptr open_regular_file(const std::string& path, file_status& status) {
  int fd = open_regular_fd(path, status);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    status = file_status::failure(path, errno);
    ::close(fd);
  }
  return file_ptr(f);
}

// On failure size is left as it was.
file_status regular_file_size(const std::string& path, uint64_t& size) {
  file_status status;
  struct stat st;
  int fd = open_regular_fd(path, status, &st);
  if (fd < 0) return status;
  ::close(fd);
  size = static_cast<uint64_t>(st.st_size);
  return status;
}

// Reads at most max_bytes: a longer file gives its first max_bytes and still success. A read error
// empties out, so no partial contents are returned.
file_status read_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out) {
  out.clear();
  file_status status;
  struct stat st;
  int fd = open_regular_fd(path, status, &st);
  if (fd < 0) return status;
  // The size is a hint only: the file may grow or shrink while it is read.
  if (st.st_size > 0) out.reserve(std::min(max_bytes, static_cast<size_t>(st.st_size)));
  while (out.size() < max_bytes) {
    size_t old = out.size();
    size_t want = std::min(READ_CHUNK, max_bytes - old);
    // The buffer grows before each read and is cut back to what arrived. A 100000-byte file read
    // in full chunks grows to 65536, then to 131072, and is cut to 100000; the next read returns 0
    // and ends the loop.
    out.resize(old + want);
    ssize_t n = ::read(fd, out.data() + old, want);
    if (n < 0 && errno == EINTR) {
      out.resize(old);
      continue;
    }
    if (n < 0) {
      status = file_status::failure(path, errno);
      out.clear();
      break;
    }
    out.resize(old + static_cast<size_t>(n));
    if (n == 0) break;
  }
  ::close(fd);
  return status;
}

file_status write_file(const std::string& path, const void* data, size_t size) {
  output_file out;
  file_status status = out.open(path);
  if (!status) return status;
  // The result needs no test, since a failed write is remembered in the sink and returned by
  // close(). With size 0 the file is still created or emptied.
  if (size) std::fwrite(data, 1, size, out.stream());
  return out.close();
}

file_status output_file::open(const std::string& path, mode how) {
  // An object still open from an earlier use drops that output first: its temporary file goes and
  // its target is not replaced.
  discard();
  path_ = path;
  if (path.empty()) return file_status::failure(path, "no file name given", ENOENT);
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and hide it from the test below. A
  // missing file is fine; another error ends the open.
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return file_status::failure(path, errno);
  if (exists && S_ISLNK(st.st_mode)) return file_status::failure(path, REASON_LINK, ELOOP);
  if (exists && S_ISDIR(st.st_mode)) return file_status::failure(path, REASON_FOLDER, EISDIR);
  device_ = exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
  if (exists && !S_ISREG(st.st_mode) && !device_)
    return file_status::failure(path, REASON_NOT_REGULAR, EINVAL);

  int fd = -1;
  if (device_) {
    // Written straight into, never replaced. Not waiting for a FIFO's reader: none is ENXIO.
    fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
  } else if (how == mode::in_place) {
    // The old contents are gone from here on, and temp_ stays empty, so close() renames nothing
    // and a failed run leaves whatever was written.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                0666);
  } else {
    // A file the user may not write is not replaced behind their back.
    if (exists && ::access(path.c_str(), W_OK) != 0) return file_status::failure(path, errno);
    for (unsigned attempt = 0; attempt < 100; attempt++) {
      temp_ = temp_name_for(path, attempt);
      // O_EXCL refuses a name that already exists, so a leftover file is never overwritten; only
      // that case is worth another name.
      fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
      temp_.clear();
    } else if (exists) {
      ::fchmod(fd, st.st_mode & 07777);  // the new contents keep the old file's permissions
    }
  }
  if (fd < 0) {
    int e = errno;
    device_ = false;
    // ELOOP here means the path became a link after the lstat, which O_NOFOLLOW catches.
    return file_status::failure(path, e == ELOOP ? REASON_LINK : std::strerror(e), e);
  }

  sink_ = std::make_unique<sink>();
  sink_->fd = fd;
  cookie_io_functions_t io{};
  io.write = sink_write;
  io.seek = sink_seek;
  io.close = sink_close;
  stream_ = ::fopencookie(sink_.get(), "w", io);
  if (!stream_) {
    int e = errno;
    discard();
    return file_status::failure(path, e);
  }
  std::setvbuf(stream_, nullptr, _IOFBF, STREAM_BUFFER);
  return file_status::success(path);
}

// Hands the buffered data to the system without syncing it; a temporary file stays under its
// temporary name.
file_status output_file::flush() {
  if (stream_) std::fflush(stream_);
  return failed() ? file_status::failure(path_, sink_->first_error) : file_status::success(path_);
}

bool output_file::failed() const { return sink_ && sink_->first_error != 0; }

// The order matters: flush the stream, sync, close the descriptor, and only then rename, so that
// the target's name never points to data not yet synced. Any error on the way removes the
// temporary file and leaves the old target alone.
file_status output_file::close() {
  if (!stream_) return file_status::success(path_);
  std::fflush(stream_);
  std::fclose(stream_);
  stream_ = nullptr;
  int error = sink_->first_error;
  int fd = sink_->fd;
  sink_->fd = -1;
  // EINVAL comes from descriptors that cannot be synced and is no loss of data.
  if (!error && !device_ && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  std::string temp = temp_;
  temp_.clear();
  sink_.reset();
  if (!temp.empty()) {
    if (!error && ::rename(temp.c_str(), path_.c_str()) != 0) error = errno;
    if (error) {
      ::unlink(temp.c_str());
    } else {
      sync_folder_of(path_);
    }
  }
  device_ = false;
  return error ? file_status::failure(path_, error) : file_status::success(path_);
}

void output_file::discard() {
  if (stream_) {
    // With an error set, sink_write returns at once, so the flush inside fclose writes nothing
    // more. An earlier error is kept.
    sink_->first_error = sink_->first_error ? sink_->first_error : ECANCELED;  // drop the buffer
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (sink_ && sink_->fd >= 0) ::close(sink_->fd);
  sink_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  device_ = false;
}

// Makes text fit for one line of plain ASCII. Backslashes are doubled so that an escape cannot be
// confused with the same characters in the text.
std::string printable(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up compare and index correctly: 0xC3 gives digits 12 and 3,
  // hence \xc3.
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
