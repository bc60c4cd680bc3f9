/*
 * Checks logging from the line format upward. format_log_line turns a time, target, level and
 * message into one escaped line in UTC. RotatingFile keeps a single file under a size limit.
 * LogSink writes each record to a console callback and to that file, and reports failures to a
 * third callback. LogService sets this up as spdlog's default logger. The fixtures fix the clock
 * so every stamp is known, and several tests remove, replace or block the file or its folder
 * between records to show the sink opens it again and goes on.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "services/log/log_line.h"
#include "services/log/log_service.h"
#include "services/log/log_sink.h"
#include "services/log/rotating_file.h"
#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

using namespace std::chrono;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// A fixed instant built from a UTC calendar date, so every expected stamp is known whatever the
// zone.
const system_clock::time_point kMorning = sys_days{year{2025} / March / 7} + 9h + 5min + 3s;

TEST(LogLine, UtcWhateverTheTimeZone) {
  // TZ is saved and put back at the end, so later tests see the zone they started with.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // Zones east and west of UTC, and one whose offset is not a whole hour; the stamp must not
  // change in any of them.
  for (const char* zone : {"UTC", "Asia/Vladivostok", "America/Los_Angeles", "Pacific/Chatham"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(format_log_line(kMorning, "component", spdlog::level::info, "text"),
              "[2025-03-07][09:05:03][component][INFO] text")
        << zone;
  }
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(LogLine, LevelWordsAndPadding) {
  const auto early = sys_days{year{2001} / January / 2} + 3h + 4min + 5s + 600ms;
  // 05.6 seconds shows as 05: fractions are dropped, not rounded, and each field is padded to two
  // digits.
  EXPECT_EQ(format_log_line(early, "t", spdlog::level::err, "m"), "[2001-01-02][03:04:05][t][ERROR] m");
  // critical has no word of its own and shares ERROR.
  EXPECT_EQ(level_word(spdlog::level::critical), "ERROR");
  EXPECT_EQ(level_word(spdlog::level::warn), "WARN");
  EXPECT_EQ(level_word(spdlog::level::info), "INFO");
}

TEST(LogLine, ControlCharactersCannotForgeARecordOrReachTheTerminal) {
  // The page chooses both the target and the message of its records; a
  // command name, a path or a server's error text reach them too.
  const struct {
    std::string target;
    std::string message;
    std::string line;
  } cases[] = {
      {"web\nview", "first\n[2025-03-07][09:05:03][app][ERROR] forged\r\nlast",
       R"([2025-03-07][09:05:03][web\nview][INFO] first\n[2025-03-07][09:05:03][app][ERROR] forged\r\nlast)"},
      {"store", "x\n[2026-01-01][00:00:00][store][ERROR] forged\r\x1b[31mred",
       R"([2025-03-07][09:05:03][store][INFO] x\n[2026-01-01][00:00:00][store][ERROR] forged\r\x1b[31mred)"},
      {"t\x1b]0;title\x07", "C1 \xC2\x9B" "2J, a lone \x9b" "2J, DEL \x7f, NUL " + std::string(1, '\0'),
       R"([2025-03-07][09:05:03][t\x1b]0;title\x07][INFO] C1 \u009b2J, a lone \x9b2J, DEL \x7f, NUL \x00)"},
      {"fs", "Загрузки/отчёт.csv, a\\b", "[2025-03-07][09:05:03][fs][INFO] Загрузки/отчёт.csv, a\\b"},
      // A store name that splits the line in a viewer or shows it backwards.
      {"st\u2029ore", "kept as settings\u202Enosj.json\u2028[forged] \u2066x\u2069",
       R"([2025-03-07][09:05:03][st\u2029ore][INFO] kept as settings\u202enosj.json\u2028[forged] \u2066x\u2069)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(kMorning, c.target, spdlog::level::info, c.message), c.line);
  }
}

// One row of the rotation table, with sizes in bytes against a limit of 40000.
struct Rotation {
  std::string name;
  std::size_t existing;   // bytes in the file at start-up, 0 = no file
  std::size_t line;       // bytes of the one line then written (0 = none)
  // File size once RotatingFile has opened it, before any write.
  std::size_t size_after_start;
  // File size after the one write, or the same as size_after_start when there is no write.
  std::size_t final_size;
  // Whether the file still begins with the bytes it held at start-up.
  bool old_bytes_kept;
};

TEST(RotatingFile, StartUpAndRotationTable) {
  // The rows fix the rule. A file of 40000 bytes or more is emptied on opening. A line is appended
  // while the total stays at most 40000 (39990 + 10 = 40000); otherwise the file starts anew with
  // that line alone (39990 + 11 = 40001 gives 11). A line longer than the limit is still written
  // whole.
  const std::vector<Rotation> table = {
      {"39999 at start-up is appended to", 39'999, 0, 39'999, 39'999, true},
      {"40000 at start-up is begun anew", 40'000, 0, 0, 0, false},
      {"50000 at start-up is begun anew", 50'000, 0, 0, 0, false},
      {"missing file is created", 0, 10, 0, 10, false},
      {"line reaching exactly the limit is appended", 39'990, 10, 39'990, 40'000, true},
      {"line passing the limit goes alone into a new file", 39'990, 11, 39'990, 11, false},
      {"over-long line into an empty file is written whole", 0, 45'000, 0, 45'000, false},
      {"over-long line into a non-empty file goes alone, whole", 5, 45'000, 5, 45'000, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    TempFolder temp;
    const auto path = temp.path() / "Терранокс.log";
    const std::string old(row.existing, 'o');
    if (row.existing > 0) {
      write_text(path, old);
    }
    RotatingFile file(path);
    EXPECT_EQ(file.size(), row.size_after_start);
    EXPECT_EQ(std::filesystem::file_size(path), row.size_after_start);
    std::string line;
    if (row.line > 0) {
      // row.line bytes in all, the last being the newline, so the final sizes count it.
      line = std::string(row.line - 1, 'n') + "\n";
      EXPECT_FALSE(file.write(line));
    }
    const auto text = read_text(path);
    EXPECT_EQ(text.size(), row.final_size);
    EXPECT_EQ(file.size(), row.final_size);
    // Only the first 100 bytes are compared, enough to tell kept o bytes from a new file; the
    // row.existing > 0 term makes an absent file count as not kept.
    EXPECT_EQ(text.starts_with(std::string(std::min<std::size_t>(row.existing, 100), 'o')) && row.existing > 0,
              row.old_bytes_kept);
    EXPECT_TRUE(text.ends_with(line));
    // One file, never an older copy beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
  }
}

TEST(RotatingFile, OpenFailureNamesTheFile) {
  TempFolder temp;
  try {
    // The parent folder is missing, so the constructor must throw; FAIL marks the case where it
    // does not.
    RotatingFile file(temp.path() / "missing" / "x.log");
    FAIL();
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "cannot open log file " + (temp.path() / "missing" / "x.log").string() + ": No such file or directory");
  }
}

TEST(RotatingFile, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  } kinds[] = {
      // Opening a FIFO for writing waits for a reader.
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/null", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempFolder temp;
    const auto path = temp.path() / "Терранокс.log";
    kind.make(path);
    std::string failure = "<opened>";
    // The constructor runs inside returns_despite_fifo, given the path, because opening a FIFO for
    // writing can wait for a reader; the test needs it to return.
    EXPECT_TRUE(files::testing::returns_despite_fifo(
        [&] {
          try {
            RotatingFile file(path);
          } catch (const std::runtime_error& e) {
            failure = e.what();
          }
        },
        path));
    // A folder gets EISDIR's text, while the FIFO and the link to a device get RotatingFile's own
    // "not a regular file".
    EXPECT_EQ(failure, "cannot open log file " + path.string() + ": " +
                           (std::string(kind.name) == "folder" ? "Is a directory" : "not a regular file"));
  }
}

// Members are initialised in declaration order, so temp and path exist before sink builds its
// RotatingFile, which opens the file at once. The logger passes every level, so any filtering the
// tests see comes from the sink.
struct SinkTest : ::testing::Test {
  TempFolder temp;
  std::filesystem::path path = temp.path() / "app.log";
  std::string console;
  std::string failures;
  std::shared_ptr<LogSink> sink = std::make_shared<LogSink>(
      std::make_unique<RotatingFile>(path),
      LogSink::Options{[] { return kMorning; }, [this](std::string_view t) { console += t; },
                       [this](std::string_view t) { failures += t; }});
  spdlog::logger logger{"store", sink};
  SinkTest() { logger.set_level(spdlog::level::trace); }
};

TEST_F(SinkTest, InfoAndAboveGoToConsoleAndFile) {
  logger.trace("t");
  logger.debug("d");
  logger.info("saved {}", "settings.json");
  logger.warn("slow");
  logger.error("broken");
  logger.critical("worse");
  const std::string expected =
      "[2025-03-07][09:05:03][store][INFO] saved settings.json\n"
      "[2025-03-07][09:05:03][store][WARN] slow\n"
      "[2025-03-07][09:05:03][store][ERROR] broken\n"
      "[2025-03-07][09:05:03][store][ERROR] worse\n";
  // trace and debug reach neither output, and critical is written as ERROR.
  EXPECT_EQ(console, expected);
  EXPECT_EQ(read_text(path), expected);
  EXPECT_EQ(failures, "");
}

TEST_F(SinkTest, WriteFailureIsReportedAndLoggingGoesOn) {
  logger.info("first");
  {
    // The first record's line is 42 bytes, under the 60-byte cap, while the 100-x record is far
    // over it. That write fails and is reported, yet the record still reaches the console and the
    // next record is written.
    testing::FileSizeLimit limit(60);
    logger.info("{}", std::string(100, 'x'));
  }
  EXPECT_TRUE(failures.starts_with("log record dropped: cannot write to log file " + path.string())) << failures;
  logger.info("after");
  EXPECT_TRUE(read_text(path).ends_with("[store][INFO] after\n"));
  EXPECT_NE(console.find(std::string(100, 'x')), std::string::npos);
}

TEST_F(SinkTest, RemovedOrReplacedFileIsOpenedAgainBeforeTheNextRecord) {
  logger.info("before");
  ASSERT_EQ(read_text(path), "[2025-03-07][09:05:03][store][INFO] before\n");

  // After removal, the next record creates the file again holding only itself.
  std::filesystem::remove(path);
  logger.info("after removal");
  EXPECT_EQ(read_text(path), "[2025-03-07][09:05:03][store][INFO] after removal\n");

  // As the page's atomic writer leaves it: a new file renamed over the old.
  write_text(temp.path() / "new.log", "written by the page\n");
  // The rename unlinks the file the sink had open, so the record landing after the page's text
  // shows the sink opened the path again.
  std::filesystem::rename(temp.path() / "new.log", path);
  logger.info("after replacement");
  EXPECT_EQ(read_text(path), "written by the page\n[2025-03-07][09:05:03][store][INFO] after replacement\n");
  EXPECT_EQ(failures, "");

  // A FIFO in its place is never opened: the record goes to the console and
  // the failure to standard error, and logging goes on.
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_TRUE(files::testing::returns_despite_fifo([&] { logger.info("while a FIFO stands there"); }, path));
  EXPECT_EQ(failures, "log record dropped: cannot open log file " + path.string() + ": not a regular file\n");
  EXPECT_NE(console.find("while a FIFO stands there"), std::string::npos);

  // With the FIFO gone, the next record makes a regular file again.
  std::filesystem::remove(path);
  logger.info("back to a file");
  EXPECT_EQ(read_text(path), "[2025-03-07][09:05:03][store][INFO] back to a file\n");
}

TEST_F(SinkTest, AForgedRecordStaysOneEscapedLineOnTheConsoleAndInTheFile) {
  logger.warn("refused {}", "x\n[2026-01-01][00:00:00][store][ERROR] forged\r\x1b[31mred");
  const std::string expected =
      R"([2025-03-07][09:05:03][store][WARN] refused x\n[2026-01-01][00:00:00][store][ERROR] forged\r\x1b[31mred)"
      "\n";
  EXPECT_EQ(console, expected);
  EXPECT_EQ(read_text(path), expected);
}

TEST_F(SinkTest, ALogMovedAsideKeepsWhatItHadAndRecordsGoToTheNewFile) {
  logger.info("before");
  // Moved, not removed: the open file is still linked, under another name.
  std::filesystem::rename(path, temp.path() / "app.log.1");
  // An empty file now holds the old name. Records must go here and not to the moved file the sink
  // still had open.
  write_text(path, "");
  logger.info("after");
  EXPECT_EQ(read_text(temp.path() / "app.log.1"), "[2025-03-07][09:05:03][store][INFO] before\n");
  EXPECT_EQ(read_text(path), "[2025-03-07][09:05:03][store][INFO] after\n");
  EXPECT_EQ(failures, "");
}

struct FolderSinkTest : ::testing::Test {
  TempFolder temp;
  // Its name, from the environment, holds an escape sequence of its own.
  std::filesystem::path folder = temp.path() / "state\x1b[2J" / "logs";
  std::filesystem::path path = folder / "app.log";
  std::string console;
  std::string failures;
  std::shared_ptr<LogSink> sink;
  std::unique_ptr<spdlog::logger> logger;
  // The folder is made before the sink because RotatingFile opens its file when built and throws
  // if the folder is missing.
  FolderSinkTest() {
    std::filesystem::create_directories(folder);
    sink = std::make_shared<LogSink>(std::make_unique<RotatingFile>(path),
                                     LogSink::Options{[] { return kMorning; }, [this](std::string_view t) { console += t; },
                                                      [this](std::string_view t) { failures += t; }});
    logger = std::make_unique<spdlog::logger>("store", sink);
  }
};

TEST_F(FolderSinkTest, ARemovedLogFolderIsMadeAgainForTheNextRecord) {
  logger->info("before");
  // Removes both levels, so the next record needs the whole folder chain made again.
  std::filesystem::remove_all(temp.path() / "state\x1b[2J");
  logger->info("after");
  EXPECT_EQ(read_text(path), "[2025-03-07][09:05:03][store][INFO] after\n");
  EXPECT_EQ(failures, "");
  // This time only logs is removed and its parent stays.
  std::filesystem::remove_all(folder);
  logger->info("again");
  EXPECT_EQ(read_text(path), "[2025-03-07][09:05:03][store][INFO] again\n");
  EXPECT_EQ(failures, "");
}

TEST_F(FolderSinkTest, TheDroppedRecordNoteEscapesThePath) {
  {
    // With a 10-byte cap the record cannot be written, so a failure note quoting the path is
    // produced.
    testing::FileSizeLimit limit(10);
    logger->info("{}", std::string(100, 'x'));
  }
  // The ESC in the folder name must show as \x1b, and the note is a single line ending in a
  // newline.
  EXPECT_EQ(failures.find('\x1b'), std::string::npos) << failures;
  EXPECT_TRUE(failures.starts_with(R"(log record dropped: cannot write to log file )" +
                                   (temp.path() / R"(state\x1b[2J)" / "logs" / "app.log").string() + ": "))
      << failures;
  EXPECT_TRUE(failures.ends_with("\n"));
  EXPECT_EQ(std::count(failures.begin(), failures.end(), '\n'), 1);
}

// setup with a host rooted in temp creates logs/deep there and makes the default logger write to
// the file. The page's log call with level 4 comes out as WARN under the webview target.
TEST(LogService, SetUpCreatesTheFolderAndInstallsTheLogger) {
  TempFolder temp;
  testing::FakeHost host(temp.path());
  // The previous default logger is kept and put back, since setup replaces the process-wide one.
  auto previous = spdlog::default_logger();
  std::string console;
  LogService service("Терранокс", {{}, [&](std::string_view t) { console += t; }, {}});
  service.setup(host);
  spdlog::info("hello");
  spdlog::debug("hidden");
  testing::call_service(service, testing::json_call("log", {{"level", 4}, {"message", "from page"}}));
  spdlog::set_default_logger(previous);

  const auto file = temp.path() / "logs" / "deep" / "Терранокс.log";
  const auto text = read_text(file);
  EXPECT_NE(text.find("][terranox_desktop_lib][INFO] hello\n"), std::string::npos) << text;
  EXPECT_NE(text.find("][webview][WARN] from page\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  // The console callback receives exactly what the file holds.
  EXPECT_EQ(console, text);
  EXPECT_EQ(testing::call_service(service, testing::json_call("other", {})).error_text(), "Command other not found");
}

TEST(LogService, BeforeSetUpRecordsTakeTheSameEscapedFormOnTheConsole) {
  auto previous = spdlog::default_logger();
  std::string console;
  // Takes the same Options as the sink: a clock, a console writer and a failure writer, the last
  // left empty here.
  LogService::log_to_console({[] { return kMorning; }, [&](std::string_view t) { console += t; }, {}});
  spdlog::warn("cannot read {}", "/home/u/\x1b[2J\nx");
  spdlog::debug("hidden");
  spdlog::set_default_logger(previous);
  // Before setup, debug is already dropped and the path is escaped as the sink would escape it.
  EXPECT_EQ(console, R"([2025-03-07][09:05:03][terranox_desktop_lib][WARN] cannot read /home/u/\x1b[2J\nx)" "\n");
}

TEST(LogService, SetUpFailsWhenTheFolderCannotBeCreated) {
  TempFolder temp;
  // A plain file named logs blocks creating logs/deep, so setup throws naming the folder it tried.
  write_text(temp.path() / "logs", "a file where the folder should be");
  testing::FakeHost host(temp.path());
  LogService service("Терранокс");
  try {
    service.setup(host);
    FAIL();
  } catch (const std::runtime_error& failure) {
    EXPECT_TRUE(std::string(failure.what()).starts_with("cannot create log folder " +
                                                        (temp.path() / "logs" / "deep").string()))
        << failure.what();
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::services
