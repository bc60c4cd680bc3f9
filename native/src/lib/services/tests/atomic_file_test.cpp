/*
 * Tests the atomic writer. Creating and replacing a file keeps its permission bits and leaves no
 * temporary file. A write past the process file-size limit fails at the write stage with EFBIG and
 * keeps the old content. A missing folder fails at the open stage.
 */
#include "services/common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// One entry left in the folder means no temporary file stayed behind.
std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AtomicFile, CreatesAndReplacesKeepingPermissionBits) {
  TempFolder temp;
  const auto file = temp.path() / "report.pdf";
  ASSERT_FALSE(write_file_atomically(file, std::string_view("first")));
  EXPECT_EQ(read_text(file), "first");
  ::chmod(file.c_str(), 0640);
  ASSERT_FALSE(write_file_atomically(file, std::string_view("second, longer")));
  EXPECT_EQ(read_text(file), "second, longer");
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempFolder temp;
  const auto file = temp.path() / "data.csv";
  write_text(file, "old");
  std::optional<WriteFailure> failure;
  {
    // The 16-byte limit makes the 1000-byte write fail, and the scope lifts the limit before the
    // checks read the file.
    testing::FileSizeLimit limit(16);
    failure = write_file_atomically(file, std::string(1000, 'n'));
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->stage, WriteFailure::Stage::write);
  EXPECT_EQ(failure->error, EFBIG);
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST(AtomicFile, MissingFolderFailsAtOpening) {
  TempFolder temp;
  const auto failure = write_file_atomically(temp.path() / "nope" / "x.txt", std::string_view("x"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->stage, WriteFailure::Stage::open);
  // The failure text is the system's message for ENOENT.
  EXPECT_EQ(failure->text(), "No such file or directory");
}

}  // namespace
}  // namespace terranox_desktop_lib::services
