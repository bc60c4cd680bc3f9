/*
 * Tests write_file_atomically, remove_leftover_temp_files and LeftoverCleanup on real files in
 * temporary folders: replacing while keeping permission bits, failures that leave the old file,
 * targets that are not regular files refused or replaced, which leftover names a clean-up removes,
 * names near the 255-byte bound, writers racing a clean-up, a read-only file under an unprivileged
 * run, and links put at a user's name. Counting the entries of the folder after each step is how
 * the tests see that no temporary file stayed behind.
 */
#include "files/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "files/leftover_cleanup.h"
#include "files/tests/file_fixtures.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::files {
namespace {

using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

std::size_t entries_in(const std::filesystem::path& folder) {
  // Counts every entry, hidden ones too, so a temporary file left by a write shows as one more.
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
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;  // given the target
    // The file size bound held during the write; at 16 the 1000 bytes do not fit, which the case
    // expects as EFBIG.
    rlim_t size_limit;
    int error;
  };
  const std::vector<Case> cases = {
      {"the bytes do not fit", [](const auto& file) { write_text(file, "old"); }, 16, EFBIG},
      {"the rename fails: a folder holds the name",
       [](const auto& file) { write_text(file / "inside.txt", "old"); }, RLIM_INFINITY, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const auto file = temp.path() / "data.csv";
    c.prepare(file);
    std::optional<WriteFailure> failure;
    {
      testing::FileSizeLimit limit(c.size_limit);
      failure = write_file_atomically(file, std::string(1000, 'n'), NonRegularTarget::replace);
    }
    ASSERT_TRUE(failure);
    // Both a short write and a failed rename report the write stage.
    EXPECT_EQ(failure->stage, WriteFailure::Stage::write);
    EXPECT_EQ(failure->error, c.error);
    // In the folder case the old content lives inside the folder, which still holds the name.
    EXPECT_EQ(read_text(std::filesystem::is_directory(file) ? file / "inside.txt" : file), "old");
    EXPECT_EQ(entries_in(temp.path()), 1u);  // no ".data.csv.tmp-*"
  }
}

// lstat does not follow a link, so the link case sees a link before and a regular file after
// replacing.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode;
}

TEST(AtomicFile, WhatIsNotARegularFileIsRefusedOrReplacedNeverCopied) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool replaceable;  // a folder cannot be renamed over
  } kinds[] = {
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0755), 0); }, true},
      {"socket", [](const auto& p) { ASSERT_TRUE(testing::make_socket(p)); }, true},
      {"link to /dev/null", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }, true},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }, false},
  };
  // With umask 022 the new file is expected as 0644, whatever bits the FIFO (0755) or the socket
  // had.
  const mode_t old_umask = ::umask(022);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempFolder temp;
    const auto target = temp.path() / "downloads.csv";
    kind.make(target);
    const mode_t before = mode_of(target);

    const auto refused = write_file_atomically(target, std::string_view("new"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->stage, WriteFailure::Stage::not_regular);
    // The folder is told apart by its text, the system's "Is a directory"; the other three are
    // merely not regular.
    EXPECT_EQ(refused->text(), kind.replaceable ? "not a regular file" : "Is a directory");
    EXPECT_EQ(mode_of(target), before) << "left as it was";
    EXPECT_EQ(entries_in(temp.path()), 1u);

    const auto replaced = write_file_atomically(target, std::string_view("new"), NonRegularTarget::replace);
    // Replacing returns no failure for all but the folder, which a rename cannot go over.
    EXPECT_EQ(!replaced, kind.replaceable);
    if (kind.replaceable) {
      EXPECT_TRUE(S_ISREG(mode_of(target)));
      // A new file's mode, not the FIFO's or the socket's execute bits.
      EXPECT_EQ(mode_of(target) & 07777, 0644u);
      EXPECT_EQ(read_text(target), "new");
    }
    EXPECT_EQ(entries_in(temp.path()), 1u);
  }
  ::umask(old_umask);
  // /dev/null itself is untouched.
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
}

TEST(AtomicFile, LeftoversOfAKilledWriteGoAndNothingElse) {
  TempFolder temp;
  const auto file = temp.path() / "settings.json";
  write_text(file, "{}");
  // Exactly twelve lowercase hex digits after ".<name>.tmp-" make a writer's temporary name; only
  // these two match.
  const std::vector<std::string> leftovers = {".settings.json.tmp-0123456789ab", ".settings.json.tmp-ffffffffffff"};
  const std::vector<std::string> kept = {
      "settings.json",
      ".settings.json.tmp-0123456789AB",   // not how the writer names them
      ".settings.json.tmp-0123456789a",    // one digit short
      ".settings.json.tmp-0123456789abc",  // one digit over
      ".settings.json.tmp-0123456789ag",
      "settings.json.tmp-0123456789ab",
      ".other.json.tmp-0123456789ab",      // another file's
      ".settings.json.tmp-cccccccccccc",   // a write still holds it
      ".settings.json.tmp-aaaaaaaaaaaa",   // a folder
      ".settings.json.tmp-bbbbbbbbbbbb",   // a link
      "elsewhere",
  };
  for (const auto& name : leftovers) write_text(temp.path() / name, "half");
  for (const auto& name : kept) {
    if (name.ends_with("aaaa")) {
      std::filesystem::create_directory(temp.path() / name);
    } else if (name.ends_with("bbbb")) {
      std::filesystem::create_symlink(temp.path() / "elsewhere", temp.path() / name);
    } else if (name != "settings.json") {
      write_text(temp.path() / name, "x");
    }
  }
  // An exclusive flock marks this file as a live write's, so the clean-up must leave it.
  const int held = ::open((temp.path() / ".settings.json.tmp-cccccccccccc").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Two removed: the two leftovers, and none of the names in kept.
  EXPECT_EQ(remove_leftover_temp_files(file), 2u);
  ::close(held);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(read_text(file), "{}");
  // A missing folder is nothing to clean.
  EXPECT_EQ(remove_leftover_temp_files(temp.path() / "missing" / "settings.json"), 0u);
}

// Modes as octal text, e.g. 0444 gives "444", for the unprivileged test's report.
std::string octal(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", value);
  return text;
}

// Leftovers are cleaned once a run by the file's owner: the write itself
// never lists the folder, so it leaves every other name there alone.
TEST(AtomicFile, AWriteTouchesNoOtherNameInItsFolder) {
  // Refuse stands for a user's file, replace for the application's own; neither kind of write
  // removes any other name.
  for (const auto whose : {NonRegularTarget::refuse, NonRegularTarget::replace}) {
    SCOPED_TRACE(whose == NonRegularTarget::refuse ? "the user's file" : "the application's own");
    TempFolder temp;
    const auto file = temp.path() / "report.pdf";
    write_text(temp.path() / ".report.pdf.tmp-0123456789ab", "a killed write's");
    write_text(temp.path() / ".other.pdf.tmp-0123456789ab", "another file's");
    EXPECT_FALSE(write_file_atomically(file, std::string_view("new"), whose));
    EXPECT_EQ(read_text(file), "new");
    // Both temporary names survive: removing them is left to LeftoverCleanup.
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{".other.pdf.tmp-0123456789ab",
                                                               ".report.pdf.tmp-0123456789ab", "report.pdf"}));
  }
}

TEST(LeftoverCleanup, EachTargetIsCleanedOnceUntilTheRecordStartsOver) {
  TempFolder temp;
  const auto file = temp.path() / "report.pdf";
  const auto leftover = temp.path() / ".report.pdf.tmp-0123456789ab";
  const auto held_name = temp.path() / ".report.pdf.tmp-cccccccccccc";
  write_text(leftover, std::string(4096, 'h'));
  write_text(held_name, "a write still holds it");
  write_text(temp.path() / ".other.pdf.tmp-0123456789ab", "another file's");
  const int held = ::open(held_name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  LeftoverCleanup cleanup;
  // The first call for a target cleans: its leftover goes, while the locked file and the other
  // file's leftover stay.
  EXPECT_TRUE(cleanup.clean_once(file));
  ::close(held);
  EXPECT_EQ(names_in(temp.path()),
            (std::vector<std::string>{".other.pdf.tmp-0123456789ab", ".report.pdf.tmp-cccccccccccc"}));

  // Within the run no write of its own leaves one: the folder is not listed again.
  write_text(leftover, "half");
  // The same target again does nothing, so the leftover written since stays.
  EXPECT_FALSE(cleanup.clean_once(file));
  EXPECT_TRUE(std::filesystem::exists(leftover));
  // Another target of the same folder has its own first time.
  EXPECT_TRUE(cleanup.clean_once(temp.path() / "other.pdf"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / ".other.pdf.tmp-0123456789ab"));
  // A record that filled up starts over rather than growing.
  for (std::size_t i = 0; i < LeftoverCleanup::kRemembered; ++i) {
    cleanup.clean_once(temp.path() / "missing" / std::to_string(i));
  }
  EXPECT_TRUE(cleanup.clean_once(file));
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

// The names of the files created in `folder` while `step` runs.
std::vector<std::string> names_created(const std::filesystem::path& folder, const std::function<void()>& step) {
  // IN_NONBLOCK lets the read loop end once the queued events are read instead of waiting for
  // more.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) {
    ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
    if (watch >= 0) ::close(watch);
    return {};
  }
  step();
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[64 * 1024];
  // Ends at the first read that returns -1 with EAGAIN: the queue is empty.
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // len is zero for events about the watched folder itself; only named entries are kept.
      if (event->len > 0) names.emplace_back(event->name);
      // Each event is followed by its name, padded to len bytes, so the next event starts after
      // both.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return names;
}

// The system takes names of up to 255 bytes; the temporary name, which adds
// 18, is cut short for the longest of them. Its leftover is still found.
TEST(AtomicFile, EveryNameTheSystemTakesCanBeWritten) {
  std::string cyrillic;
  while (cyrillic.size() < 254) cyrillic += "я";
  // 237 plus the 18 added bytes is exactly 255; from 238 up the temporary name must lose bytes,
  // and with Cyrillic the cut must not split a two-byte letter.
  const struct {
    const char* name;
    std::string file_name;
  } cases[] = {
      {"237 bytes, the longest kept whole", std::string(237, 'n')},
      {"238 bytes", std::string(238, 'n')},
      {"255 bytes", std::string(251, 'n') + ".pdf"},
      {"254 bytes, cut inside a two-byte letter", cyrillic},
      {"255 bytes, cut between two letters", "x" + cyrillic},
      {"255 bytes that are not UTF-8", std::string(255, '\x80')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.file_name.size(), static_cast<std::size_t>(NAME_MAX));
    TempFolder temp;
    const auto file = temp.path() / c.file_name;
    for (const char* content : {"first", "second"}) {
      std::optional<WriteFailure> failure;
      // The created names reveal the writer's temporary name, though it is gone after the rename.
      const auto created = names_created(temp.path(), [&] { failure = write_file_atomically(file, content); });
      ASSERT_FALSE(failure) << failure->text();
      EXPECT_EQ(read_text(file), content);
      EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{c.file_name});
      // The writer's temporary name, left behind as a killed write leaves it.
      ASSERT_EQ(created.size(), 1u);
      const auto& temp_name = created.front();
      EXPECT_TRUE(is_temp_file_name(temp_name)) << temp_name;
      // A valid UTF-8 name must stay valid once cut; the 0x80 case has no letters to keep whole.
      if (text::is_valid_utf8(c.file_name)) {
        EXPECT_TRUE(text::is_valid_utf8(temp_name)) << temp_name;
      }
      // Made again by hand, the cut-short temporary name must still be found as a leftover.
      write_text(temp.path() / temp_name, "half");
      EXPECT_EQ(remove_leftover_temp_files(file), 1u);
      EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{c.file_name});
    }
  }
}

// A clean-up may take a writer's temporary file between its creation and
// its lock; the writer sees that and starts again under another name.
TEST(AtomicFile, WritesBesideACleanUpNeverFail) {
  TempFolder temp;
  const auto file = temp.path() / "settings.json";
  // Three writers of 400 writes each, racing a cleaner that runs without pause.
  constexpr int kWriters = 3;
  constexpr int kWrites = 400;
  std::atomic<bool> writing{true};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  // The cleaner runs until every writer is done, to land between a temporary file's creation and
  // its lock.
  std::thread cleaner([&] {
    while (writing) remove_leftover_temp_files(file);
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        if (const auto failure = write_file_atomically(file, std::to_string(w) + ":" + std::to_string(i))) {
          std::lock_guard lock(failures_mutex);
          failures.push_back(failure->text());
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  writing = false;
  cleaner.join();
  EXPECT_EQ(failures.size(), 0u) << "the first: " << (failures.empty() ? "" : failures.front());
  const auto last = read_text(file);
  // Each writer's writes land in order, so the last to land is some writer's last, number 399.
  EXPECT_TRUE(last.ends_with(":" + std::to_string(kWrites - 1))) << last;
  // No temporary name of any writer is left behind.
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicFile, AUsersFileThatAPlainWriteCouldNotOpenIsLeftAsItWas) {
  TempFolder temp;
  const auto file = temp.path() / "report.pdf";
  write_text(file, "protected");
  // 0444 stops an unprivileged open for writing; the replace case still succeeds, since a rename
  // is not stopped by the file's own bits.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // Each step as "<failure or written>, <content>, <mode>, <entries in the folder>".
  const auto seen = testing::run_unprivileged(temp.path(), [&] {
    std::string out;
    for (const auto whose : {NonRegularTarget::refuse, NonRegularTarget::replace}) {
      const auto failure = write_file_atomically(file, std::string_view("new"), whose);
      out += (failure ? (failure->stage == WriteFailure::Stage::open ? "open: " : "other: ") + failure->text()
                      : std::string("written")) +
             ", " + read_text(file) + ", " + octal(mode_of(file) & 07777) + ", " +
             std::to_string(entries_in(temp.path())) + "\n";
    }
    return out;
  });
  // The application's own file (a store) is still replaced, keeping its mode.
  EXPECT_EQ(seen, "open: Permission denied, protected, 444, 1\nwritten, new, 444, 1\n");
}

// A link put at a user's file name since it was checked leads nowhere: the
// write is refused and the file the link names stays as it was.
TEST(AtomicFile, ALinkAtAUsersNameIsNotWrittenThrough) {
  TempFolder temp;
  const auto outside = temp.path() / "outside.txt";
  write_text(outside, "kept");
  const auto target = temp.path() / "report.pdf";
  std::filesystem::create_symlink(outside, target);

  // Written as a user's file (refuse), the link is not followed: the open stage fails with ELOOP's
  // text.
  const auto refused = write_file_atomically(target, std::string_view("new"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->stage, WriteFailure::Stage::open);
  EXPECT_EQ(refused->text(), std::strerror(ELOOP));
  EXPECT_EQ(read_text(outside), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(target));
  // Two entries: outside.txt and the link, and no temporary file.
  EXPECT_EQ(entries_in(temp.path()), 2u);
}

TEST(AtomicFile, AMissingFolderOrANameTooLongFailsAtOpening) {
  const struct {
    std::string path;
    const char* text;
  } cases[] = {
      {"nope/x.txt", "No such file or directory"},
      // Past the system's bound, though the temporary name, cut short, is not.
      {std::string(252, 'n') + ".txt", "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempFolder temp;
    // A missing folder fails at open, and so does a 256-byte name, one past the bound, though its
    // temporary name, cut to fit, could have been made.
    const auto failure = write_file_atomically(temp.path() / c.path, std::string_view("x"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage, WriteFailure::Stage::open);
    EXPECT_EQ(failure->text(), c.text);
    // Nothing is made: neither the folder nor a temporary file.
    EXPECT_EQ(entries_in(temp.path()), 0u);
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::files
