// The cookie jar as the service keeps it in ".cookies" across answers and runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "files/damaged_file.h"
#include "files/tests/file_fixtures.h"
#include "http/cookie_file.h"

#include "fake_host.h"
#include "http/http_service.h"
#include "service_calls.h"
#include "test_server.h"

namespace terranox_desktop_lib::http {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Reads the whole file as bytes. A missing file gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates any missing parent folders first, so tests can place files in the cache folder before
// the service has made it.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The copies of damaged jars that saves moved aside in `folder`.
std::vector<fs::path> damaged_copies(const fs::path& folder) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Matches names against the damaged-copy pattern for the cookie file name, so leftovers and
    // other files in the folder are not counted.
    if (files::is_damaged_copy_name(entry.path().filename().native(), kCookieFileName)) {
      copies.push_back(entry.path());
    }
  }
  return copies;
}

// A server whose answers set the cookies a test asks for, and which
// remembers the Cookie header of every request by path.
class CookieServer {
 public:
  // The handler runs on the server's threads, so every map it touches is read and written under
  // mutex_.
  CookieServer()
      : server_([this](const ReceivedRequest& r, Connection& c) {
          std::vector<std::pair<std::string, std::string>> headers;
          {
            std::lock_guard lock(mutex_);
            // Stores the last Cookie header seen for each target, or an empty string when the
            // request had none.
            seen_[r.target] = r.headers.contains("cookie") ? r.headers.at("cookie") : "";
            for (const auto& value : set_[r.target]) headers.emplace_back("Set-Cookie", value);
            // A path given a redirect answers 302 with its Set-Cookie headers and Location, so
            // cookies from a redirect hop can be checked.
            if (auto it = redirect_.find(r.target); it != redirect_.end()) {
              headers.emplace_back("Location", it->second);
              c.write(answer(302, "Found", headers, ""));
              return;
            }
          }
          c.write(answer(200, "OK", headers, "ok"));
        }) {}

  // Replaces the Set-Cookie list for the path. An existing redirect stays when none is given.
  void on(const std::string& path, std::vector<std::string> set_cookies,
          std::optional<std::string> redirect = std::nullopt) {
    std::lock_guard lock(mutex_);
    set_[path] = std::move(set_cookies);
    if (redirect) redirect_[path] = *redirect;
  }
  std::string cookie_sent_to(const std::string& path) {
    std::lock_guard lock(mutex_);
    // "<no request>" tells a path never requested apart from one requested without cookies.
    return seen_.contains(path) ? seen_[path] : "<no request>";
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> set_;
  std::map<std::string, std::string> redirect_;
  std::map<std::string, std::string> seen_;
  // Declared last so the mutex and maps its handler uses are built before it and outlive it.
  TestServer server_;
};

class CookieFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and process id keep folders of parallel or repeated runs apart. The remove_all
    // clears what a crashed earlier run left.
    root_ = fs::temp_directory_path() /
            ("terranox-http-jar-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    cache_ = root_ / "Library" / "Caches" / "ru.glenvarrow.terranox";
    jar_file_ = cache_ / ".cookies";
    host_ = std::make_unique<FakeHost>(cache_);
  }
  void TearDown() override {
    // The service goes before the host it was set up with, then the whole folder is removed.
    service_.reset();
    host_.reset();
    fs::remove_all(root_);
  }

  HttpService& start() {
    service_ = std::make_unique<HttpService>();
    service_->setup(*host_);
    return *service_;
  }
  // A new process: a new service over the same folder.
  HttpService& restart() {
    // on_exit runs before the service is destroyed, and the host's workers are joined before the
    // new service starts. This way the old service's final save is on disk before the new one
    // reads the file.
    service_->on_exit();
    service_.reset();
    host_->join_workers();
    return start();
  }
  void get(const std::string& url) {
    auto sent = fetch_and_send(*service_, client_config("GET", url));
    // ASSERT in a void helper only leaves the helper, so a failed send skips the body read.
    ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
    read_body(*service_, sent.send.as_json()["rid"]);
  }
  // Waits for background work on the host, such as cookie file saves, before the test reads the
  // file.
  void settle() { host_->join_workers(); }

  fs::path root_, cache_, jar_file_;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<HttpService> service_;
  CookieServer server_;
};

TEST_F(CookieFileTest, FirstStartCreatesFoldersAndAnEmptyFile) {
  start();
  // Start alone creates the folders and an empty jar file.
  ASSERT_TRUE(fs::is_regular_file(jar_file_));
  EXPECT_EQ(fs::file_size(jar_file_), 0u);
  get(server_.url("/a"));
  EXPECT_EQ(server_.cookie_sent_to("/a"), "");
  settle();
  // The expectation is that a save happens only when an answer brings cookies.
  EXPECT_EQ(fs::file_size(jar_file_), 0u) << "an answer without cookies writes nothing";
  service_->on_exit();
  EXPECT_EQ(read_file(jar_file_), "[]");
  // An empty file loads as an empty jar, and no damaged copy is made of it.
  EXPECT_TRUE(damaged_copies(cache_).empty()) << "the first start's empty file is nothing to keep";
}

TEST_F(CookieFileTest, SetUpFailsWhenTheFolderOrFileCannotBeMade) {
  // A regular file where the Library folder should be makes creating the cache folder fail.
  write_file(root_ / "Library", "a file where the folder should be");
  try {
    start();
    FAIL() << "set-up went through";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot create the cache folder " + cache_.string()),
              std::string::npos)
        << e.what();
  }
  fs::remove_all(root_);
  // A folder at the jar's path lets the cache folder exist but makes opening the file fail.
  fs::create_directories(jar_file_);  // a folder named ".cookies"
  try {
    start();
    FAIL() << "set-up went through";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open the cookie file " + jar_file_.string()),
              std::string::npos)
        << e.what();
  }
}

TEST_F(CookieFileTest, DamagedFileGivesAnEmptyJarAndKeepsItsTextUntilTheNextSave) {
  // Truncated JSON, which cannot load as a jar.
  write_file(jar_file_, "[{\"raw_cookie\": broken");
  start();
  get(server_.url("/first"));
  EXPECT_EQ(server_.cookie_sent_to("/first"), "");
  settle();
  // The service starts with an empty jar but leaves the damaged text untouched while it has
  // nothing to save.
  EXPECT_EQ(read_file(jar_file_), "[{\"raw_cookie\": broken");

  server_.on("/login", {"sid=1; Max-Age=3600"});
  get(server_.url("/login"));
  settle();
  auto saved = nlohmann::json::parse(read_file(jar_file_));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0]["raw_cookie"].get<std::string>().starts_with("sid=1;"));
  // The damaged text is kept beside it, once.
  const auto copies = damaged_copies(cache_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), "[{\"raw_cookie\": broken");
  server_.on("/again", {"more=2; Max-Age=3600"});
  get(server_.url("/again"));
  settle();
  // A second save finds a valid jar in place, so no further copy is made.
  EXPECT_EQ(damaged_copies(cache_).size(), 1u);
}

// Copies made while the clock was ahead bear later stamps than the one the
// save makes now; they never push out the copy just made.
TEST_F(CookieFileTest, TheDamagedJarStaysBesideCopiesStampedAhead) {
  // Pre-existing copies whose stamps are far ahead of any real clock.
  for (const char* name : {".cookies.damaged-29990101T000000Z", ".cookies.damaged-29990101T000000Z-2",
                           ".cookies.damaged-29990101T000000Z-3"}) {
    write_file(cache_ / name, "ahead");
  }
  write_file(jar_file_, "[{\"raw_cookie\": broken");
  start();
  server_.on("/login", {"sid=1; Max-Age=3600"});
  get(server_.url("/login"));
  settle();
  std::vector<std::string> texts;
  for (const auto& copy : damaged_copies(cache_)) texts.push_back(read_file(copy));
  std::sort(texts.begin(), texts.end());
  // Three copies remain: the new copy of the broken jar and two of the three ahead copies.
  EXPECT_EQ(texts, (std::vector<std::string>{"[{\"raw_cookie\": broken", "ahead", "ahead"}));
}

TEST_F(CookieFileTest, OnlyTheAtomicWritersLeftoversGoAtTheNextStart) {
  // What the writer names its temp files, left by a process killed mid-write.
  write_file(cache_ / "..cookies.tmp-0123456789ab", "[half a ja");
  write_file(cache_ / "..cookies.tmp-ffffffffffff", "");
  // Everything else stays: other names, and a temp file a write still holds.
  const std::vector<std::string> kept = {".cookies.backup",  ".cookies.old123", ".cookies.Ab3xZ9Q",
                                         ".cookies.keep-backup", ".cookies.Ab3xZ9", ".cookies.bak",
                                         "settings.Ab3xZ9", "..cookies.tmp-0123456789AB",
                                         ".cookies.damaged-20260102T030405Z", ".cookies.damaged-20260102T030405Z-2"};
  for (const auto& name : kept) write_file(cache_ / name, "keep");
  fs::create_directories(cache_ / "..cookies.tmp-aaaaaaaaaaaa");
  write_file(cache_ / "..cookies.tmp-cccccccccccc", "in flight");
  // An exclusive flock held over set-up makes this temp file look like one a live write still
  // owns. The test expects start to keep it.
  const int held = ::open((cache_ / "..cookies.tmp-cccccccccccc").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  start();
  ::close(held);
  // Only names of the form "..cookies.tmp-" plus twelve lower-case hex digits are removed; the
  // upper-case variant above is kept.
  EXPECT_FALSE(fs::exists(cache_ / "..cookies.tmp-0123456789ab"));
  EXPECT_FALSE(fs::exists(cache_ / "..cookies.tmp-ffffffffffff"));
  for (const auto& name : kept) EXPECT_EQ(read_file(cache_ / name), "keep") << name;
  EXPECT_TRUE(fs::is_directory(cache_ / "..cookies.tmp-aaaaaaaaaaaa"));
  EXPECT_EQ(read_file(cache_ / "..cookies.tmp-cccccccccccc"), "in flight");
}

TEST_F(CookieFileTest, AFileThatCannotBeAJarIsAnEmptyJarAndTheNextSaveReplacesIt) {
  using namespace std::string_literals;
  // A valid one-cookie jar that expires far ahead. Each kind below would load if its record alone
  // decided, so any refusal comes from the kind of file.
  const std::string one_cookie =
      R"([{"raw_cookie":"old=1","path":["/",true],"domain":{"HostOnly":"127.0.0.1"},"expires":{"AtUtc":"2999-01-01T00:00:00Z"}}])";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::file_type kept_as;
  } kinds[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, fs::file_type::symlink},
      {"a jar past the size the limits allow",
       [&](const fs::path& p) {
         // Valid, one cookie, padded with spaces one byte past the bound.
         std::string text = one_cookie;
         // Pads with spaces so the text is exactly kMaxCookieFileBytes + 1 bytes long.
         text.append(kMaxCookieFileBytes + 1 - text.size(), ' ');
         write_file(p, text);
       },
       fs::file_type::regular},
      {"a jar with bytes after a NUL", [&](const fs::path& p) { write_file(p, one_cookie + "\0garbage"s); },
       fs::file_type::regular},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    fs::remove_all(root_);
    fs::create_directories(cache_);
    kind.make(jar_file_);
    // The FIFO would block a plain open or read, so start must return without waiting for a
    // writer.
    EXPECT_TRUE(files::testing::returns_despite_fifo([&] { start(); }, jar_file_))
        << "set-up waited on the " << kind.name;
    get(server_.url("/first"));
    EXPECT_EQ(server_.cookie_sent_to("/first"), "") << "nothing was loaded";

    server_.on("/login", {"sid=1; Max-Age=3600"});
    get(server_.url("/login"));
    settle();
    // symlink_status does not follow links, so this checks that the save replaced the link itself
    // with a regular file.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(jar_file_)));
    auto saved = nlohmann::json::parse(read_file(jar_file_));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0]["raw_cookie"].get<std::string>().starts_with("sid=1;"));
    const auto copies = damaged_copies(cache_);
    ASSERT_EQ(copies.size(), 1u);
    // The copy keeps the original's file type, so the FIFO and the link were moved aside, not read
    // and copied.
    EXPECT_EQ(fs::symlink_status(copies[0]).type(), kind.kept_as);
    // Clears the login cookie and drops the service so the next kind starts from a fresh folder
    // and a fresh service.
    server_.on("/login", {});
    service_.reset();
  }
}

TEST_F(CookieFileTest, ExitRewritesADamagedFile) {
  write_file(jar_file_, "not a jar");
  // on_exit alone saves over a damaged file, with no answer needed.
  start().on_exit();
  EXPECT_EQ(read_file(jar_file_), "[]");
  const auto copies = damaged_copies(cache_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), "not a jar");
}

TEST_F(CookieFileTest, ExpiredCookieIsNeitherSentNorWritten) {
  // Two records for the same host: one expired in 2001 and one valid until 2999.
  write_file(jar_file_,
             R"([{"raw_cookie":"old=1","path":["/",true],"domain":{"HostOnly":"127.0.0.1"},"expires":{"AtUtc":"2001-01-01T00:00:00Z"}},)"
             R"({"raw_cookie":"new=2","path":["/",true],"domain":{"HostOnly":"127.0.0.1"},"expires":{"AtUtc":"2999-01-01T00:00:00Z"}}])");
  start();
  get(server_.url("/x"));
  // The expired record is never sent.
  EXPECT_EQ(server_.cookie_sent_to("/x"), "new=2");
  service_->on_exit();
  // The saved raw_cookie is rebuilt with Path and Expires appended, and the expired record is
  // gone.
  EXPECT_EQ(read_file(jar_file_),
            R"([{"raw_cookie":"new=2; Path=/; Expires=Tue, 01 Jan 2999 00:00:00 GMT",)"
            R"("path":["/",true],"domain":{"HostOnly":"127.0.0.1"},"expires":{"AtUtc":"2999-01-01T00:00:00Z"}}])");
}

TEST_F(CookieFileTest, SessionCookieIsSentButNeverWritten) {
  // session=s has neither Max-Age nor Expires. Both cookies default to path "/" from "/login", so
  // they go out in creation order.
  server_.on("/login", {"session=s", "kept=k; Max-Age=3600; Path=/"});
  start();
  get(server_.url("/login"));
  get(server_.url("/next"));
  // A session cookie is sent within the same run.
  EXPECT_EQ(server_.cookie_sent_to("/next"), "session=s; kept=k");
  service_->on_exit();
  auto saved = nlohmann::json::parse(read_file(jar_file_));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0]["raw_cookie"].get<std::string>().starts_with("kept=k;"));

  // After a restart only the persistent cookie comes back from the file.
  restart();
  get(server_.url("/after"));
  EXPECT_EQ(server_.cookie_sent_to("/after"), "kept=k");
}

TEST_F(CookieFileTest, EveryRedirectHopStoresAndSendsCookies) {
  // /login sets hop=1 on its 302 and redirects to /home.
  server_.on("/login", {"hop=1; Max-Age=60; Path=/"}, "/home");
  server_.on("/home", {"final=2; Max-Age=60; Path=/"});
  start();
  get(server_.url("/login"));
  // The request to /home already carries hop=1, so a cookie set on a redirect is stored before the
  // hop is followed.
  EXPECT_EQ(server_.cookie_sent_to("/home"), "hop=1");
  get(server_.url("/later"));
  EXPECT_EQ(server_.cookie_sent_to("/later"), "hop=1; final=2");
}

TEST_F(CookieFileTest, SecondAnswerWhileTheFirstWritePendsLeavesTheNewestJar) {
  // With tasks held, the save a cookie answer schedules stays queued until run_held_tasks.
  host_->hold_tasks = true;
  server_.on("/one", {"a=1; Max-Age=3600; Path=/"});
  server_.on("/two", {"b=2; Max-Age=3600; Path=/"});
  start();
  get(server_.url("/one"));
  // The first cookie answer queues exactly one save.
  EXPECT_EQ(host_->held_tasks(), 1u);
  get(server_.url("/two"));
  // The second answer adds no task, and the file stays empty until the held task runs.
  EXPECT_EQ(host_->held_tasks(), 1u) << "the pending write takes the newer jar";
  EXPECT_EQ(fs::file_size(jar_file_), 0u);
  host_->run_held_tasks();
  auto saved = nlohmann::json::parse(read_file(jar_file_));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_TRUE(saved[0]["raw_cookie"].get<std::string>().starts_with("a=1;"));
  EXPECT_TRUE(saved[1]["raw_cookie"].get<std::string>().starts_with("b=2;"));
  // Written whole, with no temp file left beside it.
  std::size_t entries = 0;
  // Counts every entry in the cache folder; only the jar file is expected.
  for (const auto& entry : fs::directory_iterator(cache_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(CookieFileTest, JarSurvivesARestart) {
  // lang=ru has no Path, and its default from "/login" is "/", the same as sid's. Both therefore
  // go out in creation order.
  server_.on("/login", {"sid=abc; Max-Age=3600; Path=/; HttpOnly", "lang=ru; Max-Age=3600"});
  start();
  get(server_.url("/login"));
  settle();
  const std::string first = read_file(jar_file_);
  ASSERT_FALSE(first.empty());
  restart();
  // Loading at restart leaves the file's bytes as they were.
  EXPECT_EQ(read_file(jar_file_), first);
  get(server_.url("/me"));
  // The HttpOnly cookie is sent too, since these are the service's own requests.
  EXPECT_EQ(server_.cookie_sent_to("/me"), "sid=abc; lang=ru");
}

}  // namespace
}  // namespace terranox_desktop_lib::http
