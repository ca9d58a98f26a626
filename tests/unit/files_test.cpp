// The file layer: offsets past 4 GiB, the size of an open file, cutting a
// file back (never forward), the exclusive lock and its release at close,
// and reads under the stream's lock.
#include "support/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "file_fixtures.h"

namespace {

namespace files = tavo::files;

class Files : public ::testing::Test, protected tavo::testing::TempFolder {};

// A sparse file: one byte written 5 GiB in, so that a 32-bit offset would
// wrap.
TEST_F(Files, SeeksTellsAndSizesPastFourGibibytes) {
  constexpr files::Offset kFar = files::Offset{5} << 30;
  std::FILE* stream = std::fopen(write_file("far.bin", "").c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(files::seek(stream, kFar, SEEK_SET), 0);
  EXPECT_EQ(files::tell(stream), kFar);
  ASSERT_EQ(std::fputc('x', stream), 'x');
  ASSERT_EQ(std::fflush(stream), 0);
  EXPECT_EQ(files::size(stream), kFar + 1);
  EXPECT_EQ(files::tell(stream), kFar + 1);
  ASSERT_EQ(files::seek(stream, -1, SEEK_END), 0);
  EXPECT_EQ(files::tell(stream), kFar);
  EXPECT_EQ(std::fgetc(stream), 'x');
  EXPECT_EQ(files::close(stream), 0);
}

TEST_F(Files, CutsBackButNeverLengthens) {
  struct Case {
    const char* name;
    files::Offset length;
    std::string left;
  };
  for (const Case& c : {Case{"shorter", 3, "abc"}, Case{"zero", 0, ""},
                        Case{"same", 6, "abcdef"}, Case{"longer", 10, "abcdef"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = write_file("cut.bin", "abcdef");
    std::FILE* stream = std::fopen(path.c_str(), "a+b");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(files::cut_back(stream, c.length), 0);
    EXPECT_EQ(files::size(stream), static_cast<files::Offset>(c.left.size()));
    EXPECT_EQ(files::close(stream), 0);
    EXPECT_EQ(read_file(path), c.left);
    const std::string by_path = write_file("cut-path.bin", "abcdef");
    EXPECT_EQ(files::cut_back(by_path.c_str(), c.length), 0);
    EXPECT_EQ(read_file(by_path), c.left);
  }
}

TEST_F(Files, CuttingBackAMissingFileReportsWhy) {
  EXPECT_EQ(files::cut_back((folder() + "/missing.bin").c_str(), 0), ENOENT);
}

// Two streams of one file stand for two processes: the lock belongs to the
// open file, on both systems.
TEST_F(Files, TheLockExcludesOthersUntilClose) {
  const std::string path = write_file("shared.bin", "");
  std::FILE* first = std::fopen(path.c_str(), "a+b");
  std::FILE* second = std::fopen(path.c_str(), "a+b");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(files::lock_exclusive(first, true), 0);
  EXPECT_EQ(files::lock_exclusive(second, false), EWOULDBLOCK);
  ASSERT_GE(std::fputs("one", first), 0);
  EXPECT_EQ(files::close(first), 0);
  ASSERT_EQ(files::lock_exclusive(second, false), 0);
  ASSERT_GE(std::fputs("two", second), 0);
  EXPECT_EQ(files::close(second), 0);
  EXPECT_EQ(read_file(path), "onetwo");
}

TEST_F(Files, ReadsEveryByteUnderTheStreamLock) {
  const std::string bytes("a\0\xff\n\x1a\r", 6);
  std::FILE* stream = std::fopen(write_file("bytes.bin", bytes).c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  std::string read;
  {
    const files::StreamLock lock(stream);
    EXPECT_FALSE(files::at_end_locked(stream));
    for (int c = files::get_locked(stream); c != EOF; c = files::get_locked(stream))
      read += static_cast<char>(c);
    EXPECT_TRUE(files::at_end_locked(stream));
  }
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(files::close(stream), 0);
}

}  // namespace
