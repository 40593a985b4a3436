// The safe file helpers: whole-file writes that never lose the old file or follow a link,
// and reads that take regular files only and never more than asked.
#include "core/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {
// The names in a folder, sorted.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives names in no specified order; without the sort, comparisons against a
  // fixed list would pass or fail by chance.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(FileIo, WriteCreatesAndReplacesKeepingPermissions) {
  temp_dir dir;
  std::string path = (dir / "out.bin").string();
  ASSERT_TRUE(write_file(path, std::string("first")));
  EXPECT_EQ(read_file(fs::path(path)), "first");
  ::chmod(path.c_str(), 0640);
  // The mode is now 0640, which is neither 0644, what a umask of 022 gives a new file, nor 0600,
  // the usual mode of a mkstemp file. A replacement that forgot to carry the mode over would show
  // up below.
  file_status s = write_file(path, std::string("second, longer"));
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(read_file(fs::path(path)), "second, longer");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also holds the file type; the mask drops it, so a regular file's 0100640 compares as
  // 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.bin"});  // no temporary left
  // An empty write makes an empty file.
  ASSERT_TRUE(write_file(path, std::string()));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(FileIo, WriteRefusesLinksFoldersAndBadNames) {
  temp_dir dir;
  auto precious = dir.write("outside/precious.txt", "keep me");
  fs::create_directory(dir / "drive");
  fs::create_symlink("../outside/precious.txt", dir / "drive" / "link");
  // A plain creating open follows a dangling link and makes its target, so none.txt must still be
  // absent at the end.
  fs::create_symlink("../outside/none.txt", dir / "drive" / "dangling");
  struct row {
    std::string path, reason;
  } rows[] = {
      {(dir / "drive" / "link").string(), REASON_LINK},
      {(dir / "drive" / "dangling").string(), REASON_LINK},
      {(dir / "drive").string(), REASON_FOLDER},
      {(dir / "missing" / "x").string(), std::strerror(ENOENT)},
      {(dir / std::string(256, 'n')).string(), std::strerror(ENAMETOOLONG)},
      {(dir / "outside" / "precious.txt" / "x").string(), std::strerror(ENOTDIR)},
  };
  // The last three rows expect the system's own error text: a missing parent folder, a name of 256
  // bytes where 255 is the longest allowed, and a path that goes through a regular file.
  for (const row& r : rows) {
    file_status s = write_file(r.path, std::string("program data"));
    EXPECT_FALSE(s) << r.path;
    EXPECT_EQ(s.reason, r.reason) << r.path;
    EXPECT_EQ(s.message(), r.path + ": " + r.reason);
  }
  EXPECT_EQ(read_file(precious), "keep me");
  // is_symlink looks at the link itself. Had the write replaced the link with a regular file,
  // precious.txt would still be intact and only this check would notice.
  EXPECT_TRUE(fs::is_symlink(dir / "drive" / "link"));
  EXPECT_FALSE(fs::exists(dir / "outside" / "none.txt"));
  EXPECT_EQ(entries(dir / "drive"), (std::vector<std::string>{"dangling", "link"}));
  // The longest name the system takes still works: the temporary name is cut to fit.
  std::string longest = (dir / std::string(255, 'l')).string();
  file_status s = write_file(longest, std::string("x"));
  EXPECT_TRUE(s) << s.message();
  EXPECT_EQ(read_file(fs::path(longest)), "x");
}

TEST(FileIo, FailedWriteLeavesTheOldFileAndNoTemporary) {
  temp_dir dir;
  std::string old(3000, 'o');
  auto prog = dir.write("drive/prog", old);
  std::string big(61440, 'n');
  // The 3000 old bytes fit under the limit of 8192 but the 61440 new ones do not, so the write
  // fails on size. The lambda passes its verdict out as a number, 0 when the error and message are
  // as expected.
  int code = run_with_file_size_limit(8192, [&] {
    file_status s = write_file(prog.string(), big);
    return !s && s.error == EFBIG && s.message() == prog.string() + ": " + std::strerror(EFBIG)
               ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(prog), old);
  EXPECT_EQ(entries(dir / "drive"), std::vector<std::string>{"prog"});

  // A write into a full device reports it; the device stays what it was.
  file_status s = write_file("/dev/full", std::string(100000, 'x'));
  EXPECT_FALSE(s);
  // Linux's /dev/full fails each write with ENOSPC, which gives a full disk without filling one.
  EXPECT_EQ(s.error, ENOSPC);
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  // Renaming a finished temporary over the path would turn the device node into a regular file;
  // the type check rules that out.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(write_file("/dev/null", std::string("gone")));
}

TEST(FileIo, OutputStreamSeeksReportsTheFirstErrorAndDiscards) {
  temp_dir dir;
  std::string path = (dir / "a.wav").string();
  {
    output_file out;
    ASSERT_TRUE(out.open(path));
    std::fputs("....body", out.stream());
    // The four dots hold the place of a header written last, as in a WAV file. "head" has the same
    // length, so it overwrites them exactly and the result is "headbody".
    std::fseek(out.stream(), 0, SEEK_SET);
    std::fputs("head", out.stream());
    EXPECT_FALSE(fs::exists(path));  // nothing at the destination until complete
    ASSERT_TRUE(out.close());
  }
  EXPECT_EQ(read_file(fs::path(path)), "headbody");
  {
    output_file out;
    ASSERT_TRUE(out.open(path));
    std::fputs("abandoned", out.stream());
    out.discard();
  }
  EXPECT_EQ(read_file(fs::path(path)), "headbody");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.wav"});

  // Written in place: the file grows where it is; a link there is refused.
  std::string log = (dir / "run.log").string();
  {
    output_file out;
    ASSERT_TRUE(out.open(log, output_file::mode::in_place));
    std::fputs("line\n", out.stream());
    // Without the flush the line could still sit in the stdio buffer, and the read through a
    // second handle would find an empty file.
    std::fflush(out.stream());
    EXPECT_EQ(read_file(fs::path(log)), "line\n");
    ASSERT_TRUE(out.close());
  }
  fs::create_symlink("run.log", dir / "link.log");
  output_file out;
  file_status s = out.open((dir / "link.log").string(), output_file::mode::in_place);
  EXPECT_EQ(s.reason, REASON_LINK);
  // The refused open leaves the object closed, so the same one can be opened again below.
  EXPECT_FALSE(out.is_open());

  // Stdio forgets a failure inside a large fwrite; the stream remembers it.
  ASSERT_TRUE(out.open("/dev/full"));
  std::vector<char> block(200000, 'x');
  // 200000 bytes exceed the usual stdio buffer, so the device is written to, and fails, during
  // this call and not only at close.
  std::fwrite(block.data(), 1, block.size(), out.stream());
  EXPECT_TRUE(out.failed());
  s = out.close();
  EXPECT_EQ(s.reason, std::strerror(ENOSPC));
  EXPECT_EQ(s.path, "/dev/full");
}

TEST(FileIo, ReadsTakeRegularFilesOnlyAndNoMoreThanAsked) {
  temp_dir dir;
  auto data = dir.write("data.bin", "0123456789");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink("data.bin", dir / "link.bin");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_file(data.string(), 4, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123");
  // The vector still holds "0123", so the exact match below also shows that a read replaces the
  // old contents. A limit above the file size is no error.
  ASSERT_TRUE(read_file((dir / "link.bin").string(), 100, bytes));  // links the user made
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  uint64_t size = 0;
  ASSERT_TRUE(regular_file_size(data.string(), size));
  EXPECT_EQ(size, 10u);
  struct row {
    std::string path, reason;
  } rows[] = {
      {dir.path().string(), REASON_FOLDER},
      {(dir / "fifo").string(), REASON_NOT_REGULAR},  // must not wait for a writer
      {(dir / "zero").string(), REASON_NOT_REGULAR},  // must not read forever
      {(dir / "none").string(), std::strerror(ENOENT)},
  };
  for (const row& r : rows) {
    // Filled beforehand, so that the emptiness check proves a failed read clears the vector.
    bytes.assign(3, 1);
    file_status s = read_file(r.path, 1 << 20, bytes);
    EXPECT_EQ(s.reason, r.reason) << r.path;
    EXPECT_EQ(s.message(), r.path + ": " + r.reason);
    EXPECT_TRUE(bytes.empty());
    file_status opened;
    // The result only says that the open failed; the reason comes back through the second
    // argument.
    EXPECT_FALSE(open_regular_file(r.path, opened));
    EXPECT_EQ(opened.reason, r.reason);
    EXPECT_FALSE(regular_file_size(r.path, size));
  }
  file_status opened;
  file_ptr f = open_regular_file(data.string(), opened);
  ASSERT_TRUE(f) << opened.message();
  char c = 0;
  EXPECT_EQ(std::fread(&c, 1, 1, f.get()), 1u);
  EXPECT_EQ(c, '0');
}

TEST(FileIo, PrintableEscapesWhatATerminalWouldObey) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"plain text 123", "plain text 123"},
      {"\x1b[2J", "\\x1b[2J"},
      {"tab\there\r\n", "tab\\there\\r\\n"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"back\\slash \x7f \xc3\xa9", "back\\\\slash \\x7f \\xc3\\xa9"},
  };
  // Tab, CR and LF get short escapes, other control and non-ASCII bytes \x and two hex digits, so
  // a two-byte UTF-8 letter becomes \xc3\xa9. Backslashes are doubled to keep a literal one
  // distinct from an escape. The NUL row passes its length, 8, because a plain literal would end
  // at the NUL.
  for (const row& r : rows) EXPECT_EQ(printable(r.in), r.out) << r.out;
}
