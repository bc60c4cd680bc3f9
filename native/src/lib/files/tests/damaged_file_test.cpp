/*
 * Checks that set_aside_damaged_file moves whatever stands at a file's path to a name made of the
 * file name, ".damaged-" and a UTC stamp of the given time, adding "-2", "-3" and so on when that
 * name is already taken within the same second. Each test builds its entries in a fresh
 * TempFolder, calls the function with a fixed clock and checks the result's kept(), copy and
 * why(), then reads the folder back through names_in and read_text. Later tests check that only
 * the newest three copies stay, that copies stamped ahead of the clock give way first, and that
 * is_damaged_copy_name and remove_leftover_temp_files tell real copies from look-alike names.
 */
#include "files/damaged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "files/atomic_file.h"
#include "files/tests/file_fixtures.h"

namespace terranox_desktop_lib::files {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// 2026-01-02 03:04:05 UTC
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1767323045));
// The name a first copy of settings.json gets at kNow: the UTC stamp is written compactly, with no
// separators and a trailing Z.
constexpr const char* kCopy = "settings.json.damaged-20260102T030405Z";

// Each kind of entry is moved without being opened or followed, so an unreadable file, a FIFO that
// no one writes, a socket, a link to an endless device and a folder all end up under the copy's
// name with their type unchanged.
TEST(DamagedFile, WhateverStandsThereIsMovedAsIs) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::file_type type;
  } kinds[] = {
      {"unreadable file",
       [](const fs::path& p) {
         write_text(p, "{\"history\": [1, 2");
         ::chmod(p.c_str(), 0);
       },
       fs::file_type::regular},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"socket", [](const fs::path& p) { ASSERT_TRUE(testing::make_socket(p)); }, fs::file_type::socket},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, fs::file_type::symlink},
      {"folder with a file in it", [](const fs::path& p) { write_text(p / "inside.txt", "mine"); },
       fs::file_type::directory},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // A fresh folder for each kind, so every first copy gets the plain kCopy name with no counter.
    TempFolder temp;
    const auto file = temp.path() / "settings.json";
    kind.make(file);
    const auto set_aside = set_aside_damaged_file(file, kNow);
    ASSERT_TRUE(set_aside.kept()) << set_aside.why();
    EXPECT_EQ(set_aside.copy, temp.path() / kCopy);
    // symlink_status is used so that a link left behind would still count, and so that the copy's
    // type is the link's own and not its target's.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(fs::symlink_status(set_aside.copy).type(), kind.type);
  }
  // Once more with mode 0: a move, not a rewrite, keeps the permission bits and the content "{"
  // exactly as they were.
  TempFolder temp;
  write_text(temp.path() / "settings.json", "{");
  ::chmod((temp.path() / "settings.json").c_str(), 0);
  set_aside_damaged_file(temp.path() / "settings.json", kNow);
  struct stat info {};
  ASSERT_EQ(::stat((temp.path() / kCopy).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0u) << "the copy is the user's file, mode and all";
  EXPECT_EQ(read_text(temp.path() / kCopy), "{");
}

// With nothing at the path the call still reports kept(), but copy stays empty and the folder
// gains no entry.
TEST(DamagedFile, NothingThereIsNothingToKeep) {
  TempFolder temp;
  const auto set_aside = set_aside_damaged_file(temp.path() / "settings.json", kNow);
  EXPECT_TRUE(set_aside.kept());
  EXPECT_TRUE(set_aside.copy.empty());
  EXPECT_TRUE(names_in(temp.path()).empty());
}

// Three copies already stand, so each new copy makes the oldest one go; the three made here, all
// stamped kNow, are newer than every old stamp, so by the end all three old ones are gone.
TEST(DamagedFile, ACopyIsNeverReplacedAndOnlyTheNewestThreeStay) {
  TempFolder temp;
  const auto file = temp.path() / "settings.json";
  const std::vector<std::string> old = {"settings.json.damaged-20240101T000000Z",
                                        "settings.json.damaged-20250101T000000Z",
                                        "settings.json.damaged-20250101T000000Z-2"};
  for (const auto& name : old) write_text(temp.path() / name, name);
  // An old copy that is a folder stays with what is in it.
  write_text(temp.path() / "settings.json.damaged-20230101T000000Z" / "inside.txt", "mine");
  // Names that only look like copies, and other files' copies and leftovers.
  const std::vector<std::string> others = {
      "other.json.damaged-20200101T000000Z", "settings.json.damaged-2020",
      "settings.json.damaged-20200101T000000Z-1", "settings.json.damaged-20200101T000000Z-02",
      "settings.json.damaged-20200101T000000Zx", "xsettings.json.damaged-20200101T000000Z",
      "settings.json.bak", ".settings.json.tmp-0123456789ab"};
  // None of these is a copy of settings.json: another file's copy, a short stamp, the counters
  // "-1" and "-02" that do not fit the "-2", "-3" form, a trailing letter, a leading letter, a
  // backup and a temporary file, so the clean-up leaves them whatever their stamp.
  for (const auto& name : others) write_text(temp.path() / name, "other");

  write_text(file, "first");
  EXPECT_EQ(set_aside_damaged_file(file, kNow).copy, temp.path() / kCopy);
  write_text(file, "second");
  // Same second and the plain name is taken, so the counter starts at 2.
  EXPECT_EQ(set_aside_damaged_file(file, kNow).copy, temp.path() / (std::string(kCopy) + "-2"));
  write_text(file, "third");
  EXPECT_EQ(set_aside_damaged_file(file, kNow).copy, temp.path() / (std::string(kCopy) + "-3"));

  EXPECT_EQ(read_text(temp.path() / kCopy), "first");
  EXPECT_EQ(read_text(temp.path() / (std::string(kCopy) + "-2")), "second");
  EXPECT_EQ(read_text(temp.path() / (std::string(kCopy) + "-3")), "third");
  for (const auto& name : old) EXPECT_FALSE(fs::exists(temp.path() / name)) << name;
  EXPECT_EQ(read_text(temp.path() / "settings.json.damaged-20230101T000000Z" / "inside.txt"), "mine");
  for (const auto& name : others) EXPECT_EQ(read_text(temp.path() / name), "other") << name;
}

// The copies that stand beside `file`, by name.
std::vector<std::string> copies_of(const fs::path& file) {
  std::vector<std::string> copies;
  for (const auto& name : names_in(file.parent_path())) {
    // Matching goes through is_damaged_copy_name with this file's own name, so other files' copies
    // and temporary files are left out; names_in has already sorted the list.
    if (is_damaged_copy_name(name, file.filename().native())) copies.push_back(name);
  }
  return copies;
}

// Each copy just made stays, and the newest three by when they were made:
// a name freed within the same second is not taken again, since it would
// sort before the copies made after it.
TEST(DamagedFile, TheCopyJustMadeAlwaysStaysWithinOneSecond) {
  TempFolder temp;
  const auto file = temp.path() / "settings.json";
  const std::string copy = kCopy;
  std::vector<std::string> made;
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE("copy " + std::to_string(n));
    write_text(file, "version " + std::to_string(n));
    const auto set_aside = set_aside_damaged_file(file, kNow);
    ASSERT_TRUE(set_aside.kept()) << set_aside.why();
    EXPECT_EQ(read_text(set_aside.copy), "version " + std::to_string(n));
    made.push_back(set_aside.copy.filename());
    // The expected survivors are the last min(3, n) names made; at n = 5 these are the "-3", "-4"
    // and "-5" copies, sorted to match the sorted listing.
    const std::vector<std::string> newest(made.end() - std::min<std::ptrdiff_t>(3, n), made.end());
    auto expected = newest;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies_of(file), expected);
  }
  // After seven calls the counter stands at 7, one step per call, though only three names stand at
  // any time.
  EXPECT_EQ(made, (std::vector<std::string>{copy, copy + "-2", copy + "-3", copy + "-4", copy + "-5", copy + "-6",
                                             copy + "-7"}));
}

// Copies stamped later than the clock were made while it was ahead; the
// copies the clock makes now never give way to them.
TEST(DamagedFile, CopiesStampedAheadOfTheClockNeverPushOutNewerOnes) {
  TempFolder temp;
  const auto file = temp.path() / "settings.json";
  const std::vector<std::string> ahead = {"settings.json.damaged-20270101T000000Z",
                                          "settings.json.damaged-20270101T000000Z-2",
                                          "settings.json.damaged-20280101T000000Z"};
  for (const auto& name : ahead) write_text(temp.path() / name, "ahead");
  const std::string copy = kCopy;
  // Today's copies count as newer than every ahead copy: the first call pushes out the earliest
  // ahead stamp, the second its "-2", the third the latest ahead stamp, leaving only copies
  // stamped kNow.
  const std::vector<std::vector<std::string>> left_after = {
      {copy, ahead[1], ahead[2]},
      {copy, copy + "-2", ahead[2]},
      {copy, copy + "-2", copy + "-3"},
  };
  for (std::size_t n = 0; n < left_after.size(); ++n) {
    SCOPED_TRACE("copy " + std::to_string(n + 1));
    write_text(file, "today");
    const auto set_aside = set_aside_damaged_file(file, kNow);
    ASSERT_TRUE(set_aside.kept()) << set_aside.why();
    EXPECT_EQ(read_text(set_aside.copy), "today");
    auto expected = left_after[n];
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies_of(file), expected);
  }
  // Made an hour later, it is the newest of a kind with its older copies.
  write_text(file, "later");
  // An hour later the stamp differs only in its hour digits and needs no counter, since that plain
  // name is free; the plain kNow copy, now the oldest, is the one removed.
  const auto later = set_aside_damaged_file(file, kNow + std::chrono::hours(1));
  EXPECT_EQ(later.copy.filename(), "settings.json.damaged-20260102T040405Z");
  EXPECT_EQ(copies_of(file), (std::vector<std::string>{copy + "-2", copy + "-3", later.copy.filename()}));
}

// The test takes the plain name and "-2" to "-100", 100 names for the one second; the call gives
// up with kept() false and the EEXIST text in why(), and the damaged file stays where it was.
TEST(DamagedFile, WhenEveryNameOfTheSecondIsTakenTheFileStays) {
  TempFolder temp;
  const auto file = temp.path() / "settings.json";
  write_text(file, "damaged");
  // A folder holds each name, so the clean-up leaves them all.
  fs::create_directory(temp.path() / kCopy);
  for (int n = 2; n <= 100; ++n) fs::create_directory(temp.path() / (std::string(kCopy) + "-" + std::to_string(n)));
  const auto set_aside = set_aside_damaged_file(file, kNow);
  EXPECT_FALSE(set_aside.kept());
  EXPECT_EQ(set_aside.why(), "File exists");
  EXPECT_EQ(read_text(file), "damaged");
}

TEST(DamagedFile, CopiesAreNeverTakenForLeftoverTemporaryFiles) {
  TempFolder temp;
  // Copies of the file itself and of a file whose name makes its copies
  // start like the target's temporary files.
  const std::vector<std::string> copies = {kCopy, std::string(kCopy) + "-999",
                                           ".settings.json.tmp-.damaged-20260102T030405Z",
                                           ".settings.json.tmp-0123456.damaged-20260102T030405Z-12"};
  for (const auto& name : copies) write_text(temp.path() / name, "kept");
  // Every name here is a copy by stamp and counter, so none may be removed, not even the two that
  // begin ".settings.json.tmp-".
  remove_leftover_temp_files(temp.path() / "settings.json");
  for (const auto& name : copies) EXPECT_EQ(read_text(temp.path() / name), "kept") << name;

  // The copy's name comes first, then the file's; a copy only counts for its own file, and the
  // file's own name is not a copy of it.
  EXPECT_TRUE(is_damaged_copy_name(kCopy, "settings.json"));
  EXPECT_TRUE(is_damaged_copy_name(".cookies.damaged-20260102T030405Z-42", ".cookies"));
  EXPECT_FALSE(is_damaged_copy_name(kCopy, ".cookies"));
  EXPECT_FALSE(is_damaged_copy_name("settings.json", "settings.json"));
}

}  // namespace
}  // namespace terranox_desktop_lib::files
