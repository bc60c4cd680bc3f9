/*
 * Exercises StoreService end to end through a fake host. A load turns a path under the data folder
 * into a resource id, the other commands read and change that store, and saves, timed automatic
 * writes and the exit handler write its formatted JSON file. A manual scheduler stands in for the
 * clock, so automatic writes happen only when a test advances it. The tests cover damaged,
 * oversized and non-regular files, which are moved aside as copies at the next write, along with
 * path rules, size and depth bounds and change events. With injected openers and writers, they
 * also check that a slow read or write holds up no other command.
 */
#include "services/store/store_service.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "files/damaged_file.h"
#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

using namespace std::chrono_literals;
using testing::call_service;
using testing::FakeHost;
using testing::json_call;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Members are built in declaration order: the temporary folder, the host rooted in it, the manual
// clock, and a service driven by that clock. The constructor runs setup, so every test starts with
// the service attached to the host.
struct StoreServiceTest : ::testing::Test {
  TempFolder temp;
  FakeHost host{temp.path()};
  std::shared_ptr<runtime::ManualScheduler> clock = std::make_shared<runtime::ManualScheduler>();
  std::unique_ptr<StoreService> service = std::make_unique<StoreService>(clock);
  // A store loaded as settings.json lands here, and the tests read and write this path directly.
  std::filesystem::path settings = temp.path() / "data" / "settings.json";

  StoreServiceTest() { service->setup(host); }

  // An error reply records a test failure and returns a marker string, so later comparisons fail
  // instead of reading a missing result.
  nlohmann::json ok(const std::string& command, nlohmann::json args) {
    auto reply = call_service(*service, json_call(command, std::move(args)));
    EXPECT_FALSE(reply.is_error()) << command << ": " << (reply.is_error() ? reply.error_text() : "");
    return reply.is_error() ? nlohmann::json("<error>") : reply.as_json();
  }
  // Returns the error text, or a marker when the call succeeded, so a comparison with the expected
  // text still fails.
  std::string failure(const std::string& command, nlohmann::json args) {
    auto reply = call_service(*service, json_call(command, std::move(args)));
    return reply.is_error() ? reply.error_text() : "<no error>";
  }
  // Loads with automatic saving at the default delay and empty defaults; the returned resource id
  // converts to a number.
  std::uint64_t load(const std::string& path = "settings.json") {
    return ok("load", {{"path", path}, {"options", {{"autoSave", true}, {"defaults", nlohmann::json::object()}}}});
  }
};

TEST_F(StoreServiceTest, MissingFileGivesAnEmptyStoreAndNoFile) {
  const auto rid = load();
  // get answers a pair of the value and whether the key exists, so a missing key gives null and
  // false.
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "base"}}), nlohmann::json::array({nullptr, false}));
  EXPECT_EQ(ok("length", {{"rid", rid}}), 0);
  // A second is well past the default delay, yet an unchanged store writes nothing.
  clock->advance(1s);
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_GT(host.spawned, 0);  // commands run as worker tasks
}

// Every copy of the store file that a save moved aside.
std::vector<std::filesystem::path> damaged_copies(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    // files::is_damaged_copy_name decides, given the store file's own name.
    if (files::is_damaged_copy_name(entry.path().filename().native(), file.filename().native())) {
      copies.push_back(entry.path());
    }
  }
  // Sorting gives a stable order, which directory iteration does not.
  std::sort(copies.begin(), copies.end());
  return copies;
}

// lstat looks at a link itself, not its target; if it fails, the zeroed struct gives mode 0.
mode_t mode_of(const std::filesystem::path& file) {
  struct stat info {};
  ::lstat(file.c_str(), &info);
  // Only the permission, set-id and sticky bits are kept, not the file type.
  return info.st_mode & 07777;
}

// Records written through the services' logger while alive.
// Records written through the services' logger while alive.
class CapturedLog {
 public:
  // Swaps in a logger that writes to text_ for the object's lifetime; the destructor puts the
  // previous default logger back.
  CapturedLog()
      : previous_(spdlog::default_logger()),
        sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("captured", sink_));
  }
  ~CapturedLog() { spdlog::set_default_logger(previous_); }
  std::string text() const { return text_.str(); }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  // Declared before sink_, so the stream exists before the sink that writes into it is built, and
  // it outlives the sink on destruction.
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// A file that does not load gives an empty store; the save that replaces it
// first moves it aside, and the new file gets the usual mode.
TEST_F(StoreServiceTest, DamagedFilesAreKeptBesideTheNewOneAtTheNextWrite) {
  using namespace std::string_literals;
  // A hundred thousand nested brackets reach far deeper than the store reads back.
  const std::string too_deep = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  const struct {
    const char* name;
    std::string text;
    // This is the mode each case's file gets; 0 makes the last case unreadable by its permissions.
    mode_t mode = 0644;
  } cases[] = {
      {"cut short", "{\"base\": "},
      {"not JSON", "not json"},
      {"an invalid UTF-8 byte", "{\"base\": \"x\xff\"}"},
      {"a NUL after the object", "{\"base\": \"x\"}\0{\"garbage\":[[["s},
      {"a second object after the first", "{\"base\": 1}{\"base\": 2}"},
      {"an array", "[1, 2]"},
      {"a string", "\"text\""},
      {"nested too deep", too_deep},
      {"unreadable by its mode", R"({"history": [)", 0},
  };
  // umask can only be read by setting it, so it is set to 0 and put straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty data folder, so no copy from an earlier case is counted.
    std::filesystem::remove_all(settings.parent_path());
    write_text(settings, c.text);
    ::chmod(settings.c_str(), c.mode);
    // Captures the warning that the save below logs when it moves the file aside.
    CapturedLog log;
    // A new service per case loads the file anew rather than reusing a store an earlier case
    // opened on this path.
    StoreService fresh(clock);
    fresh.setup(host);
    const auto rid = call_service(fresh, json_call("load", {{"path", "settings.json"}})).as_json();
    // Whatever failed to load, the store starts empty.
    EXPECT_EQ(call_service(fresh, json_call("length", {{"rid", rid}})).as_json(), 0);
    EXPECT_EQ(read_text(settings), c.text) << "left alone until written";
    EXPECT_TRUE(damaged_copies(settings).empty());

    call_service(fresh, json_call("set", {{"rid", rid}, {"key", "withEgrn"}, {"value", true}}));
    const auto saved = call_service(fresh, json_call("save", {{"rid", rid}}));
    ASSERT_FALSE(saved.is_error()) << saved.error_text();
    // The new file holds only the content set after the failed load.
    EXPECT_EQ(read_text(settings), "{\n  \"withEgrn\": true\n}");
    // For example, a umask of 022 gives 0644.
    EXPECT_EQ(mode_of(settings), 0666u & ~mask) << "the new file has the usual mode";
    const auto copies = damaged_copies(settings);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_text(copies[0]), c.text);
    // The copy keeps the damaged file's content and mode.
    EXPECT_EQ(mode_of(copies[0]), c.mode);
    // The warning names both the store file and its copy.
    EXPECT_NE(log.text().find("[store] [warning] the damaged store file " + settings.string() + " is kept as " +
                              copies[0].string()),
              std::string::npos)
        << log.text();

    // Only the first write moves a file aside.
    call_service(fresh, json_call("save", {{"rid", rid}}));
    EXPECT_EQ(damaged_copies(settings).size(), 1u);
  }
}

// Copies made while the clock was ahead bear later stamps than the one a
// save makes now; the copy the log names stays all the same.
TEST_F(StoreServiceTest, TheCopyTheLogNamesStaysBesideCopiesStampedAhead) {
  const std::vector<std::string> ahead = {"settings.json.damaged-29990101T000000Z",
                                          "settings.json.damaged-29990101T000000Z-2",
                                          "settings.json.damaged-29990101T000000Z-3"};
  // These names carry stamps ahead of any current time.
  for (const auto& name : ahead) write_text(settings.parent_path() / name, "ahead");
  // A truncated object, which the load treats as damaged.
  write_text(settings, "{\"base\": ");
  CapturedLog log;
  const auto rid = load();
  ok("set", {{"rid", rid}, {"key", "base"}, {"value", "x"}});
  const auto saved = call_service(*service, json_call("save", {{"rid", rid}}));
  ASSERT_FALSE(saved.is_error()) << saved.error_text();
  const std::string said = "is kept as ";
  const auto at = log.text().find(said);
  ASSERT_NE(at, std::string::npos) << log.text();
  // Cuts the copy's path from just after "is kept as " to the end of that log line.
  const std::filesystem::path copy = log.text().substr(at + said.size(), log.text().find('\n', at) - at - said.size());
  EXPECT_EQ(read_text(copy), "{\"base\": ");
  const auto copies = damaged_copies(settings);
  // Only the count and the presence of the logged copy are checked, not which of the stamped-ahead
  // names remain.
  EXPECT_EQ(copies.size(), 3u);
  EXPECT_NE(std::find(copies.begin(), copies.end(), copy), copies.end());
}

TEST_F(StoreServiceTest, AnEmptyFileHasNothingToKeep) {
  // A file of zero bytes loads as an empty store.
  write_text(settings, "");
  const auto rid = load();
  ok("set", {{"rid", rid}, {"key", "withEgrn"}, {"value", true}});
  ok("save", {{"rid", rid}});
  EXPECT_EQ(read_text(settings), "{\n  \"withEgrn\": true\n}");
  // The save overwrites the empty file without keeping a copy.
  EXPECT_TRUE(damaged_copies(settings).empty());
}

TEST_F(StoreServiceTest, AFileThatFailsToReloadIsKeptAtTheNextWrite) {
  write_text(settings, R"({"base":"a"})");
  const auto rid = load();
  // The file changes under the open store after the load succeeded.
  write_text(settings, "{\"base\": \"written by hand, then cut");
  EXPECT_TRUE(failure("reload", {{"rid", rid}}).starts_with("failed to reload store: "));
  // The failed reload left the store holding "a". The save writes that value and moves the cut
  // file aside.
  ok("save", {{"rid", rid}});
  EXPECT_EQ(read_text(settings), "{\n  \"base\": \"a\"\n}");
  const auto copies = damaged_copies(settings);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies[0]), "{\"base\": \"written by hand, then cut");
}

TEST_F(StoreServiceTest, AFileLargerThanTheBoundIsRefusedUnreadAndKept) {
  // Sparse: its size says it is too large before a byte is read.
  write_text(settings, "{}");
  // Growing the file with truncate puts it one byte over the bound without writing any data.
  ASSERT_EQ(::truncate(settings.c_str(), static_cast<off_t>(kMaxStoreFileBytes) + 1), 0);
  StoreFileFailure why;
  // read_store_file reports through its out parameter and classes an oversized file as damaged.
  EXPECT_FALSE(read_store_file(settings, &why));
  EXPECT_EQ(why.kind, StoreFileFailure::Kind::damaged);
  EXPECT_EQ(why.why, "cannot read " + settings.string() + ": larger than 33554432 bytes");

  // Through the service, the oversized file gives an empty store.
  const auto rid = load();
  EXPECT_EQ(ok("length", {{"rid", rid}}), 0);
  ok("save", {{"rid", rid}});
  EXPECT_EQ(read_text(settings), "{}");
  const auto copies = damaged_copies(settings);
  ASSERT_EQ(copies.size(), 1u);
  // The copy has the full oversized size.
  EXPECT_EQ(std::filesystem::file_size(copies[0]), kMaxStoreFileBytes + 1);
}

// The store never writes a file that the next start would refuse.
TEST_F(StoreServiceTest, AStoreLargerThanTheBoundIsNotWritten) {
  const auto rid = load();
  ok("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  ok("save", {{"rid", rid}});
  // The value alone is as long as the bound, and its quotes, key and braces push the text past it.
  ok("set", {{"rid", rid}, {"key", "big"}, {"value", std::string(kMaxStoreFileBytes, 'x')}});
  EXPECT_EQ(failure("save", {{"rid", rid}}), "failed to write store file at path: " + settings.string() +
                                                 " with error: the store would take more than 33554432 bytes");
  // The refused save leaves the last good file in place.
  EXPECT_EQ(read_text(settings), "{\n  \"a\": 1\n}");
}

TEST_F(StoreServiceTest, WhatIsNotARegularFileIsKeptBesideTheNewOneAtTheNextWrite) {
  // Each kind is made at the store path, paired with the file type its copy must keep after the
  // save.
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::filesystem::file_type type;
  } kinds[] = {
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::filesystem::file_type::fifo},
      {"link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       std::filesystem::file_type::symlink},
      {"folder", [](const auto& p) { write_text(p / "inside.txt", "mine"); }, std::filesystem::file_type::directory},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Each kind starts from an empty data folder.
    std::filesystem::remove_all(settings.parent_path());
    std::filesystem::create_directories(settings.parent_path());
    kind.make(settings);
    StoreService fresh(clock);
    fresh.setup(host);
    CapturedLog log;
    nlohmann::json rid;
    // A failure here means load did not return while the path held this kind.
    ASSERT_TRUE(files::testing::returns_despite_fifo(
        [&] { rid = call_service(fresh, json_call("load", {{"path", "settings.json"}})).as_json(); }, settings))
        << "load waited on the " << kind.name;
    EXPECT_EQ(call_service(fresh, json_call("length", {{"rid", rid}})).as_json(), 0);
    // A folder fails with the system's error text, while the FIFO and the link get the store's own
    // reason.
    EXPECT_NE(log.text().find("[store] [warning] starting with the defaults: cannot read " + settings.string() +
                              (std::string(kind.name) == "folder" ? ": Is a directory" : ": not a regular file")),
              std::string::npos)
        << log.text();
    call_service(fresh, json_call("set", {{"rid", rid}, {"key", "withEgrn"}, {"value", true}}));
    const auto saved = call_service(fresh, json_call("save", {{"rid", rid}}));
    ASSERT_FALSE(saved.is_error()) << saved.error_text();
    // symlink_status does not follow a link, so this checks that the new file itself is regular
    // and not the old link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(settings)));
    EXPECT_EQ(read_text(settings), "{\n  \"withEgrn\": true\n}");
    const auto copies = damaged_copies(settings);
    ASSERT_EQ(copies.size(), 1u);
    // The copy is of the same kind as what stood at the path, so it was moved aside, not read.
    EXPECT_EQ(std::filesystem::symlink_status(copies[0]).type(), kind.type);
  }
}

TEST_F(StoreServiceTest, ExistingFileIsReadAndUnknownKeysAreKept) {
  // The test never sets "custom"; it must survive the save with its keys sorted.
  write_text(settings, R"({"base":"https://x.test","custom":{"b":1,"a":[2]}})");
  const auto rid = load();
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "base"}}), nlohmann::json::array({"https://x.test", true}));
  ok("set", {{"rid", rid}, {"key", "saveDir"}, {"value", "/tmp"}});
  ok("save", {{"rid", rid}});
  // The nested keys come out with a before b, and the one-element array spreads over lines.
  EXPECT_EQ(read_text(settings),
            "{\n  \"base\": \"https://x.test\",\n  \"custom\": {\n    \"a\": [\n      2\n    ],\n    \"b\": 1\n  },\n"
            "  \"saveDir\": \"/tmp\"\n}");
}

TEST_F(StoreServiceTest, SavedValuesWinOverTheDefaults) {
  // The file sets theme, while size appears only in the defaults.
  write_text(temp.path() / "data" / "prefs.json", R"({"theme":"blue"})");
  const auto rid =
      ok("load", {{"path", "prefs.json"}, {"options", {{"defaults", {{"theme", "light"}, {"size", 12}}}}}});
  // The saved theme wins over the default.
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "theme"}}), nlohmann::json::array({"blue", true}));
  // A key found only in the defaults still reads as existing.
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "size"}}), nlohmann::json::array({12, true}));
}

// A value is as deep as the file it goes into can be when read back.
TEST_F(StoreServiceTest, ValuesTooDeepToReadBackAreRefused) {
  // Wraps "leaf" in depth arrays: nested(2) is [["leaf"]].
  auto nested = [](std::size_t depth) {
    nlohmann::json value = "leaf";
    for (std::size_t i = 0; i < depth; ++i) value = nlohmann::json::array({std::move(value)});
    return value;
  };
  const auto rid = load();
  // Under a key in the file's top object, 256 arrays would make the file 257 levels deep. The
  // refused set leaves the key absent.
  EXPECT_EQ(failure("set", {{"rid", rid}, {"key", "deep"}, {"value", nested(256)}}),
            "store value for `deep` nests deeper than 255 levels");
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "deep"}}), false);
  // 255 arrays plus the top object make 256 levels, which save and read back.
  ok("set", {{"rid", rid}, {"key", "deep"}, {"value", nested(255)}});
  ok("save", {{"rid", rid}});

  StoreService fresh(clock);
  fresh.setup(host);
  const auto again = call_service(fresh, json_call("load", {{"path", "settings.json"}})).as_json();
  EXPECT_EQ(call_service(fresh, json_call("get", {{"rid", again}, {"key", "deep"}})).as_json(),
            nlohmann::json::array({nested(255), true}));
  // The defaults object {"d": nested(256)} is 257 levels deep, one more than the stated bound.
  EXPECT_EQ(failure("load", {{"path", "other.json"}, {"options", {{"defaults", {{"d", nested(256)}}}}}}),
            "store defaults nest deeper than 256 levels");
}

// What a write killed half-way left beside the file goes when it is opened.
TEST_F(StoreServiceTest, LoadRemovesTheLeftoversOfAKilledWrite) {
  write_text(settings, R"({"saveDir":"/a"})");
  // One temporary file left by a killed write of this store, and one of another store.
  write_text(settings.parent_path() / ".settings.json.tmp-0a1b2c3d4e5f", "{\"half");
  write_text(settings.parent_path() / ".other.json.tmp-0a1b2c3d4e5f", "{\"half");
  // Copies of damaged files, this store's and one whose name starts like
  // this store's temporary files, are never leftovers.
  const std::vector<std::string> copies = {"settings.json.damaged-20260102T030405Z",
                                           "settings.json.damaged-20260102T030405Z-2",
                                           ".settings.json.tmp-.damaged-20260102T030405Z"};
  for (const auto& name : copies) write_text(settings.parent_path() / name, "{\"kept");
  const auto rid = load();
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "saveDir"}}), nlohmann::json::array({"/a", true}));
  // Load removed this store's leftover.
  EXPECT_FALSE(std::filesystem::exists(settings.parent_path() / ".settings.json.tmp-0a1b2c3d4e5f"));
  // Another store's leftover is left alone.
  EXPECT_TRUE(std::filesystem::exists(settings.parent_path() / ".other.json.tmp-0a1b2c3d4e5f"));
  for (const auto& name : copies) EXPECT_EQ(read_text(settings.parent_path() / name), "{\"kept") << name;
}

TEST_F(StoreServiceTest, SamePathGivesTheSameStore) {
  const auto first = load();
  // "./settings.json" names the same file and gives the same resource id.
  EXPECT_EQ(load("./settings.json"), first);
  EXPECT_NE(load("other.json"), first);
  EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), first);
  // get_store finds only stores already loaded.
  EXPECT_EQ(ok("get_store", {{"path", "never.json"}}), nullptr);
}

TEST_F(StoreServiceTest, PathsOutsideTheDataFolderAreRefused) {
  // Absolute paths, any `..`, empty names and paths that end in a folder are refused.
  for (const std::string path :
       {"/etc/passwd", "../settings.json", "a/../../b.json", "", ".", "settings.json/", "settings.json/.", "a/./."}) {
    const auto text = failure("load", {{"path", path}});
    EXPECT_TRUE(text.starts_with("store path must")) << path << " -> " << text;
  }
  // A subfolder inside the data folder is accepted.
  EXPECT_EQ(load("sub/settings.json") > 0, true);
  // Names a write to another store would remove as its leftovers or old copies.
  for (const std::string path : {".settings.json.tmp-0123456789ab", "sub/.x.tmp-abcdefabcdef",
                                 "settings.json.damaged-20250101T000000Z", "settings.json.damaged-20250101T000000Z-2"}) {
    EXPECT_EQ(failure("load", {{"path", path}}),
              "store path must not take the name of another file's temporary file or kept copy: " + path);
  }
  // Near misses are accepted: no base name before .tmp-, upper-case hex, a short stamp, no base
  // name before .damaged-, or no leading dot.
  for (const std::string path : {".tmp-0123456789ab", ".x.tmp-0123456789AB", "settings.json.damaged-2025",
                                 ".damaged-20250101T000000Z", "x.tmp-0123456789ab"}) {
    EXPECT_GT(load(path), 0u) << path;
  }
  // A file name leaves room for the name of its damaged copy.
  const std::string longest(226, 'n');
  // 226 bytes is the longest accepted name, and one more byte is refused.
  EXPECT_GT(load("sub/" + longest), 0u);
  EXPECT_EQ(failure("load", {{"path", "sub/" + longest + "n"}}),
            "store path must name a file of at most 226 bytes: sub/" + longest + "n");
}

// A name may hold a separator or a direction control; a refusal that
// quotes it shows them as escapes.
TEST_F(StoreServiceTest, RefusalsShowSeparatorsAndDirectionControlsAsEscapes) {
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"/etc/a\u2028b\u202E.json", R"(store path must be relative to the application data folder: /etc/a\u2028b\u202e.json)"},
      {"../\u2066x\u2029.json", R"(store path must not contain `..`: ../\u2066x\u2029.json)"},
      {"x\u202A/.", R"(store path must name a file: x\u202a/.)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure("load", {{"path", c.path}}), c.text);
  }
}

// Nothing replaces a damaged file that could not be moved aside.
TEST_F(StoreServiceTest, ASaveThatCannotKeepTheDamagedFileWritesNothing) {
  // Too long a name for a copy's name beside it.
  const auto file = temp.path() / "data" / std::string(240, 'n');
  // A 240-byte name plus the copy's suffix passes the system's limit on a file name, so moving the
  // file aside fails.
  write_text(file, "{\"base\": ");
  // Store::open is called directly because the service refuses names over 226 bytes; no autosave
  // delay is given.
  const auto store = Store::open(file, nlohmann::json::object(), std::nullopt, *clock);
  store->set("base", "x");
  EXPECT_EQ(store->save(), "failed to write store file at path: " + file.string() +
                               " with error: cannot move the damaged file aside: File name too long");
  EXPECT_EQ(read_text(file), "{\"base\": ");
  // Only the damaged file remains: no temporary file and no copy.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
  EXPECT_EQ(store->get("base"), std::make_pair(nlohmann::json("x"), true)) << "the store keeps its content";
}

// The system reads a path up to its first NUL, so "a\0x" would be a second
// store on the file of "a"; other control characters would reach the log.
TEST_F(StoreServiceTest, PathsWithControlCharactersAreRefused) {
  using namespace std::string_literals;
  // Loads the probe first, so each refused variant can be compared against its resource id.
  const auto first = load("nul-probe.json");
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"nul-probe.json\0x"s, R"("nul-probe.json\u0000x")"},
      {"nul-probe.json\0"s, R"("nul-probe.json\u0000")"},
      {"sub\n/x.json", R"("sub\u000a/x.json")"},
      {"tab\t.json", R"("tab\u0009.json")"},
      {"\x1b[31mred.json", R"("\u001b[31mred.json")"},
      {"del\x7f.json", R"("del\u007f.json")"},
      {"next-line\u0085.json", R"("next-line\u0085.json")"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"load", "get_store"}) {
      EXPECT_EQ(failure(command, {{"path", c.path}}),
                "store path must not contain a NUL or another control character: " + c.shown)
          << command << " " << c.shown;
    }
  }
  // The refused paths opened no store of their own, since the probe still maps to its first id.
  EXPECT_EQ(load("nul-probe.json"), first);
  EXPECT_EQ(ok("get_store", {{"path", "nul-probe.json"}}), first);
  // Text other than controls is fine.
  EXPECT_GT(load("Терранокс «настройки» 2.json"), first);
}

TEST_F(StoreServiceTest, CommandsAnswerTheirShapes) {
  const auto rid = load();
  // b is set before a, yet keys, values and entries come out in key order.
  ok("set", {{"rid", rid}, {"key", "b"}, {"value", {{"x", 1}}}});
  ok("set", {{"rid", rid}, {"key", "a"}, {"value", nlohmann::json::array({1, 2})}});
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "a"}}), true);
  EXPECT_EQ(ok("keys", {{"rid", rid}}), nlohmann::json::parse(R"(["a","b"])"));
  EXPECT_EQ(ok("values", {{"rid", rid}}), nlohmann::json::parse(R"([[1,2],{"x":1}])"));
  EXPECT_EQ(ok("entries", {{"rid", rid}}), nlohmann::json::parse(R"([["a",[1,2]],["b",{"x":1}]])"));
  EXPECT_EQ(ok("length", {{"rid", rid}}), 2);
  // delete answers whether the key was there.
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "a"}}), true);
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "a"}}), false);
  ok("clear", {{"rid", rid}});
  EXPECT_EQ(ok("length", {{"rid", rid}}), 0);
  EXPECT_EQ(failure("get", {{"rid", 999}, {"key", "a"}}), "store with resource id 999 not found");
  EXPECT_EQ(failure("get", {{"rid", rid}}), "invalid args `key` for command `get`: missing required key key");
  // close is not among the commands.
  EXPECT_EQ(failure("close", {{"rid", rid}}), "Command close not found");
}

TEST_F(StoreServiceTest, SetAnnouncesTheChangeToThePage) {
  const auto rid = load();
  const auto other = load("sub/other.json");
  // Only these two successful sets should announce a change.
  ok("set", {{"rid", rid}, {"key", "history"}, {"value", {{{"cad", "50:04:0080501:6165"}, {"score", 3e-7}}}}});
  ok("set", {{"rid", other}, {"key", "base"}, {"value", nullptr}});
  // Reads, failed sets and other changes announce nothing.
  ok("get", {{"rid", rid}, {"key", "history"}});
  ok("save", {{"rid", rid}});
  ok("delete", {{"rid", rid}, {"key", "history"}});
  failure("set", {{"rid", rid}});
  failure("set", {{"rid", 999}, {"key", "x"}, {"value", 1}});

  ASSERT_EQ(host.emitted.size(), 2u);
  EXPECT_EQ(host.emitted[0].first, "store://change");
  // Each event carries the path as loaded, the resource id, the key, the new value and exists set
  // to true.
  EXPECT_EQ(host.emitted[0].second,
            (nlohmann::json{{"path", "settings.json"},
                            {"resourceId", rid},
                            {"key", "history"},
                            {"value", {{{"cad", "50:04:0080501:6165"}, {"score", 3e-7}}}},
                            {"exists", true}}));
  EXPECT_EQ(host.emitted[1].first, "store://change");
  EXPECT_EQ(host.emitted[1].second, (nlohmann::json{{"path", "sub/other.json"},
                                                    {"resourceId", other},
                                                    {"key", "base"},
                                                    {"value", nullptr},
                                                    {"exists", true}}));
}

TEST_F(StoreServiceTest, ResetRestoresDefaultsAndReloadRereadsTheFile) {
  // With automatic saving off, nothing is written while the defaults are tried.
  const auto rid =
      ok("load", {{"path", "prefs.json"}, {"options", {{"autoSave", false}, {"defaults", {{"theme", "light"}}}}}});
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "theme"}}), nlohmann::json::array({"light", true}));
  ok("set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
  // reset puts the defaults back, dropping the set value.
  ok("reset", {{"rid", rid}});
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "theme"}}), nlohmann::json::array({"light", true}));

  write_text(temp.path() / "data" / "prefs.json", R"({"theme":"blue"})");
  // reload rereads the file, whose value now beats the default.
  ok("reload", {{"rid", rid}});
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "theme"}}), nlohmann::json::array({"blue", true}));
  write_text(temp.path() / "data" / "prefs.json", "broken");
  // A reload of a file that does not parse fails and keeps the store's content.
  EXPECT_TRUE(failure("reload", {{"rid", rid}}).starts_with("failed to reload store: "));
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "theme"}}), nlohmann::json::array({"blue", true}));
}

TEST_F(StoreServiceTest, AutosaveWritesOnlyAHundredMillisecondsAfterTheLastChange) {
  const auto rid = load();
  ok("set", {{"rid", rid}, {"key", "saveDir"}, {"value", "/a"}});
  clock->advance(60ms);
  ok("set", {{"rid", rid}, {"key", "saveDir"}, {"value", "/b"}});
  clock->advance(99ms);  // 159 ms after the first change, 99 after the last
  EXPECT_FALSE(std::filesystem::exists(settings));
  clock->advance(1ms);
  // Exactly 100 ms after the last set, the timer writes the last value only.
  EXPECT_EQ(read_text(settings), "{\n  \"saveDir\": \"/b\"\n}");
  // No timer is left waiting after the write.
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(StoreServiceTest, SaveWritesAtOnceAndDropsThePendingWrite) {
  const auto rid = load();
  ok("set", {{"rid", rid}, {"key", "withEgrn"}, {"value", true}});
  ok("save", {{"rid", rid}});
  EXPECT_EQ(read_text(settings), "{\n  \"withEgrn\": true\n}");
  // The save dropped the automatic write that the set had scheduled.
  EXPECT_EQ(clock->pending(), 0u);
  // A pending write that survived would now overwrite this text.
  write_text(settings, "outside");
  clock->advance(1s);
  EXPECT_EQ(read_text(settings), "outside");
}

// The timer adds the delay to its clock: past the bound that would
// overflow, and a wrapped, negative delay would mean "now".
TEST_F(StoreServiceTest, AutosaveDelaysTheTimerCannotTakeAreRefused) {
  const std::string refusal =
      "invalid args `autoSave` for command `load`: expected true, false or a number of milliseconds from 0 to "
      "2147483647";
  // These exceed the bound: past the signed 64-bit range, its maximum, the unsigned maximum, and
  // one past kMaxAutosave. -1, a fraction and a string are refused as well.
  const nlohmann::json refused[] = {nlohmann::json::parse("9223372036854775808"),
                                    nlohmann::json::parse("9223372036854775807"),
                                    nlohmann::json::parse("18446744073709551615"),
                                    nlohmann::json(kMaxAutosave.count() + 1),
                                    -1,
                                    1.5,
                                    "100"};
  for (const auto& delay : refused) {
    EXPECT_EQ(failure("load", {{"path", "huge.json"}, {"options", {{"autoSave", delay}}}}), refusal) << delay;
  }
  EXPECT_EQ(ok("get_store", {{"path", "huge.json"}}), nullptr) << "a refused load opens nothing";

  // The longest accepted delay is used here.
  const auto rid = ok("load", {{"path", "slow.json"}, {"options", {{"autoSave", kMaxAutosave.count()}}}});
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  clock->advance(1s);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "data" / "slow.json")) << "the longest delay is not \"now\"";
  // 1 s plus kMaxAutosave puts the clock past the delay, so the write happens.
  clock->advance(kMaxAutosave);
  EXPECT_EQ(read_text(temp.path() / "data" / "slow.json"), "{\n  \"k\": 1\n}");

  // A caller other than the page gets the same bound.
  EXPECT_THROW(Store::open(temp.path() / "x.json", nlohmann::json::object(), kMaxAutosave + 1ms, *clock),
               std::invalid_argument);
  // A negative delay throws the same way when Store::open is called directly.
  EXPECT_THROW(Store::open(temp.path() / "x.json", nlohmann::json::object(), -1ms, *clock), std::invalid_argument);
}

TEST_F(StoreServiceTest, AutosaveOffWritesNothingByItself) {
  const auto rid = ok("load", {{"path", "manual.json"}, {"options", {{"autoSave", false}}}});
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  // Ten seconds pass, and no timer was ever scheduled.
  clock->advance(10s);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "data" / "manual.json"));
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(StoreServiceTest, ExitWritesEveryOpenStore) {
  const auto a = load("settings.json");
  // The second store has automatic saving off, and exit writes it anyway.
  const auto b = ok("load", {{"path", "nested/other.json"}, {"options", {{"autoSave", false}}}});
  ok("set", {{"rid", b}, {"key", "n"}, {"value", 1.0}});
  (void)a;
  // on_exit writes every open store, changed or not.
  service->on_exit();
  // The first store was never changed and is written as an empty object.
  EXPECT_EQ(read_text(settings), "{}");
  // 1.0 is written as 1.
  EXPECT_EQ(read_text(temp.path() / "data" / "nested" / "other.json"), "{\n  \"n\": 1\n}");
}

TEST_F(StoreServiceTest, FailedWriteKeepsTheOldFileWhole) {
  const auto rid = load();
  ok("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  ok("save", {{"rid", rid}});
  ok("set", {{"rid", rid}, {"key", "a"}, {"value", std::string(200, 'x')}});
  std::string text;
  {
    // The scoped limit is far below the 213-byte text, and the save fails while it holds.
    testing::FileSizeLimit limit(64);
    text = failure("save", {{"rid", rid}});
  }
  EXPECT_TRUE(text.starts_with("failed to write store file at path: " + settings.string() + " with error: ")) << text;
  // The old 12-byte file stays whole.
  EXPECT_EQ(read_text(settings), "{\n  \"a\": 1\n}");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path() / "data"), {}), 1);
  // The store still holds the change and the next save writes it.
  ok("save", {{"rid", rid}});
  // The 213 bytes are the brace, newline, two spaces, "a", colon, space, 200 x's in quotes,
  // newline and closing brace.
  EXPECT_EQ(read_text(settings).size(), 213u);
}

}  // namespace
}  // namespace terranox_desktop_lib::services

namespace terranox_desktop_lib::services {
namespace {

// With no clock argument the service runs real timers, so the test polls for the write.
TEST(StoreServiceTimer, OwnTimerThreadWritesAfterTheLastChange) {
  testing::TempFolder temp;
  testing::FakeHost host(temp.path());
  StoreService service;  // its own timer thread
  service.setup(host);
  const auto rid =
      testing::call_service(service, testing::json_call("load", {{"path", "settings.json"}})).as_json();
  testing::call_service(service, testing::json_call("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}}));
  const auto file = temp.path() / "data" / "settings.json";
  // Polls every 10 ms for at most about 5 s.
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(testing::read_text(file), "{\n  \"k\": \"v\"\n}");
}

// Reading a store's file may take long (a slow disk, a network folder):
// meanwhile the other stores answer and the exit handler writes them.
TEST(StoreServiceReading, ASlowFileHoldsUpNeitherOtherStoresNorTheExit) {
  testing::TempFolder temp;
  testing::FakeHost host(temp.path());
  std::promise<void> first_slow_open;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> slow_opens = 0;
  // The injected opener blocks every open of slow.json until release, and signals when the first
  // one starts.
  StoreService service(std::make_shared<runtime::ManualScheduler>(),
                       [&](std::filesystem::path file, nlohmann::json defaults,
                           std::optional<std::chrono::milliseconds> autosave, runtime::Scheduler& scheduler) {
                         if (file.filename() == "slow.json") {
                           // Only the first slow open signals, since a second set_value on the
                           // promise would throw.
                           if (slow_opens++ == 0) first_slow_open.set_value();
                           released.wait();
                         }
                         return Store::open(std::move(file), std::move(defaults), autosave, scheduler);
                       });
  service.setup(host);
  auto ask = [&](const std::string& command, nlohmann::json args) {
    // Errors become strings, so every answer is JSON and shows in the dumps.
    const auto reply = service.handle(testing::json_call(command, std::move(args)));
    return reply.is_error() ? nlohmann::json("error: " + reply.error_text()) : reply.as_json();
  };
  const auto fast = ask("load", {{"path", "fast.json"}, {"options", {{"autoSave", false}}}});
  ask("set", {{"rid", fast}, {"key", "k"}, {"value", "v"}});

  // Two loads of the slow file at once: both wait in the read.
  nlohmann::json slow_a, slow_b;
  std::thread loading_a([&] { slow_a = ask("load", {{"path", "slow.json"}}); });
  // loading_b starts only once loading_a is inside the slow open.
  ASSERT_EQ(first_slow_open.get_future().wait_for(30s), std::future_status::ready);
  std::thread loading_b([&] { slow_b = ask("load", {{"path", "slow.json"}}); });

  // From a third thread, loading another file, finding an open store and exiting must all finish
  // while both slow loads wait.
  auto others = std::async(std::launch::async, [&] {
    const auto other = ask("load", {{"path", "other.json"}});
    const auto found = ask("get_store", {{"path", "fast.json"}});
    service.on_exit();
    return nlohmann::json::array({other, found});
  });
  // The wait ends before the release, so even a held-up task gets released and the threads can
  // join.
  const bool answered_meanwhile = others.wait_for(30s) == std::future_status::ready;
  release.set_value();
  loading_a.join();
  loading_b.join();
  const auto answers = others.get();

  EXPECT_TRUE(answered_meanwhile) << "a load still reading its file held up the others";
  EXPECT_TRUE(answers[0].is_number()) << answers.dump();
  EXPECT_EQ(answers[1], fast);
  EXPECT_EQ(testing::read_text(temp.path() / "data" / "fast.json"), "{\n  \"k\": \"v\"\n}");
  ASSERT_TRUE(slow_a.is_number()) << slow_a.dump();
  // Both concurrent loads of one path get one resource id.
  EXPECT_EQ(slow_a, slow_b) << "one file, one store";
  EXPECT_EQ(ask("get_store", {{"path", "slow.json"}}), slow_a);
}

}  // namespace
}  // namespace terranox_desktop_lib::services

namespace terranox_desktop_lib::services {
namespace {

// While a write is held up (a slow disk, a network folder), the store still
// answers reads and takes changes: its content lock is not held across the
// write, by a save nor by an automatic write.
TEST(StoreServiceWriting, AWriteHeldUpHoldsUpNeitherGetNorSet) {
  using namespace std::chrono_literals;
  // Runs once with a manual save and once with an automatic write.
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "automatic write" : "save");
    testing::TempFolder temp;
    testing::FakeHost host(temp.path());
    auto clock = std::make_shared<runtime::ManualScheduler>();
    std::promise<void> writing;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> writes = 0;
    // The first write signals and then blocks, while later writes go straight to the atomic write.
    const WriteStoreFile held_writer = [&](const std::filesystem::path& file, std::string_view text) {
      if (writes++ == 0) {
        writing.set_value();
        released.wait();
      }
      return write_store_file_atomically(file, text);
    };
    StoreService service(clock, [&](std::filesystem::path file, nlohmann::json defaults,
                                    std::optional<std::chrono::milliseconds> autosave, runtime::Scheduler& scheduler) {
      return Store::open(std::move(file), std::move(defaults), autosave, scheduler, held_writer);
    });
    service.setup(host);
    auto ask = [&](const std::string& command, nlohmann::json args) {
      const auto reply = service.handle(testing::json_call(command, std::move(args)));
      return reply.is_error() ? nlohmann::json("error: " + reply.error_text()) : reply.as_json();
    };
    const auto rid = ask("load", {{"path", "settings.json"}});
    ask("set", {{"rid", rid}, {"key", "base"}, {"value", "a"}});

    std::thread writer([&] {
      if (automatic) {
        // Moving the manual clock by the default delay starts the automatic write.
        clock->advance(StoreService::kDefaultAutosave);
      } else {
        ask("save", {{"rid", rid}});
      }
    });
    // From here on, the first write is held inside the writer.
    ASSERT_EQ(writing.get_future().wait_for(30s), std::future_status::ready);
    // set and get run while the write is held, and both must return.
    auto meanwhile = std::async(std::launch::async, [&] {
      ask("set", {{"rid", rid}, {"key", "base"}, {"value", "b"}});
      return ask("get", {{"rid", rid}, {"key", "base"}});
    });
    const bool answered = meanwhile.wait_for(10s) == std::future_status::ready;
    // Release comes after the timed wait, so the held writer always finishes and join returns.
    release.set_value();
    writer.join();
    EXPECT_TRUE(answered) << "get and set waited for the file write";
    EXPECT_EQ(meanwhile.get(), nlohmann::json::array({"b", true}));
    // The set of "b" only schedules another automatic write, which the manual clock never reaches.
    EXPECT_EQ(testing::read_text(temp.path() / "data" / "settings.json"), "{\n  \"base\": \"a\"\n}")
        << "the held write has the content of its turn";
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::services
