/*
 * Checks that read_regular_file and open_regular_file read or open only regular files: a plain
 * file with a nul inside, entries of every other kind, a FIFO with a writer held open, missing
 * files, size limits and the descriptor handed back. Each call that could block on a FIFO runs
 * inside returns_despite_fifo, so a stuck call fails the test instead of hanging it. Failures are
 * checked by FileFailure's reason, error number and text, which names the path.
 */
#include "files/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "files/tests/file_fixtures.h"

namespace terranox_desktop_lib::files {
namespace {

using testing::read_text;
using testing::returns_despite_fifo;
using testing::TempFolder;
using testing::write_text;

// A unix socket bound at `path`, closed (the name stays) at the end.
class BoundSocket {
 public:
  // The socket is bound and listening while the object lives, so the path refers to a live socket
  // and not only a leftover name; strncpy keeps room for the closing nul, cutting a path longer
  // than sun_path.
  explicit BoundSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::listen(fd_, 1);
  }
  ~BoundSocket() { ::close(fd_); }

 private:
  int fd_;
};

struct Kind {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};

// Everything that is not a regular file, each of which open(2) or read(2)
// would wait on or never finish.
std::vector<Kind> not_regular_kinds() {
  return {
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"link to /dev/null", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }},
  };
}

TEST(RegularFile, ReadsRegularFilesAndRefusesEverythingElseNamingThePath) {
  TempFolder temp;
  const auto file = temp.path() / "settings.json";
  // Seven bytes with a nul in the middle come back whole, so reading does not stop at a nul.
  write_text(file, std::string("{}\0tail", 7));
  const auto content = read_regular_file(file);
  EXPECT_FALSE(content.failure);
  EXPECT_EQ(content.bytes, std::string("{}\0tail", 7));

  auto kinds = not_regular_kinds();
  // The socket's make does nothing: BoundSocket below must stay alive through the reads to keep
  // the socket listening.
  kinds.push_back({"socket", [](const auto&) {}});
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Paths x0, x1 and so on come from the kind's index in kinds, so the kinds do not collide in
    // the one folder.
    const auto path = temp.path() / ("x" + std::to_string(&kind - kinds.data()));
    std::optional<BoundSocket> socket;
    if (std::string(kind.name) == "socket") {
      socket.emplace(path);
    } else {
      kind.make(path);
    }
    // With create set, an entry already there is still refused as not regular.
    for (const bool create : {false, true}) {
      FileContent read;
      ASSERT_TRUE(returns_despite_fifo([&] { read = read_regular_file(path, {.create = create}); }, path));
      ASSERT_TRUE(read.failure);
      EXPECT_EQ(read.failure->reason, FileFailure::Reason::not_regular);
      const bool folder = std::string(kind.name) == "folder";
      // A folder is reported with EISDIR and its system text; the other kinds carry the fixed
      // words "not a regular file" and an error other than EISDIR.
      EXPECT_EQ(read.failure->text(), path.string() + (folder ? ": Is a directory" : ": not a regular file"));
      EXPECT_EQ(read.failure->error == EISDIR, folder);
      EXPECT_TRUE(read.bytes.empty());
    }
    // Opened for writing too, as the log file is.
    OpenedFile written;
    ASSERT_TRUE(returns_despite_fifo([&] { written = open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT); }, path));
    ASSERT_TRUE(written.failure);
    EXPECT_EQ(written.failure->reason, FileFailure::Reason::not_regular);
    // A failed open hands back no descriptor.
    EXPECT_FALSE(written.fd);
  }
}

TEST(RegularFile, AFifoWithAWriterIsRefusedBeforeAnyRead) {
  TempFolder temp;
  const auto fifo = temp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that never writes: a read would wait for it for ever, until
  // the writer is closed.
  int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  FileContent read;
  const auto close_writer = [&] {
    if (writer >= 0) ::close(writer);
    writer = -1;
  };
  // Expected to return in time, before let_go is ever needed; close_writer is passed so that a
  // stuck read can still end.
  EXPECT_TRUE(returns_despite_fifo([&] { read = read_regular_file(fifo); }, fifo, std::chrono::seconds(30),
                                   close_writer));
  // Closes the writer if let_go did not run; setting writer to -1 makes a second call do nothing.
  close_writer();
  ASSERT_TRUE(read.failure);
  EXPECT_EQ(read.failure->reason, FileFailure::Reason::not_regular);
}

TEST(RegularFile, MissingFilesLimitsAndCreation) {
  TempFolder temp;
  const auto missing = read_regular_file(temp.path() / "missing.json");
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(missing.failure->reason, FileFailure::Reason::open);
  EXPECT_EQ(missing.failure->error, ENOENT);
  EXPECT_EQ(missing.failure->text(), (temp.path() / "missing.json").string() + ": No such file or directory");

  const auto created = read_regular_file(temp.path() / ".cookies", {.create = true});
  EXPECT_FALSE(created.failure);
  EXPECT_EQ(read_text(temp.path() / ".cookies"), "");

  const auto file = temp.path() / "jar";
  write_text(file, std::string(100, 'x'));
  const struct {
    std::size_t limit;
    bool fits;
  } limits[] = {{100, true}, {99, false}, {0, false}};
  for (const auto& row : limits) {
    SCOPED_TRACE(row.limit);
    const auto read = read_regular_file(file, {.limit = row.limit});
    EXPECT_EQ(!read.failure, row.fits);
    EXPECT_EQ(read.bytes.size(), row.fits ? 100u : 0u);
    if (!row.fits) {
      EXPECT_EQ(read.failure->reason, FileFailure::Reason::too_large);
      EXPECT_EQ(read.failure->why(), "larger than " + std::to_string(row.limit) + " bytes");
    }
  }
  // A file whose size says 0 and whose content comes on reading: the bound
  // holds while it is read.
  const auto status = read_regular_file("/proc/self/status", {.limit = 16});
  ASSERT_TRUE(status.failure);
  EXPECT_EQ(status.failure->reason, FileFailure::Reason::too_large);
  EXPECT_EQ(status.bytes, "");
  const auto whole = read_regular_file("/proc/self/status");
  EXPECT_FALSE(whole.failure);
  EXPECT_TRUE(whole.bytes.starts_with("Name:")) << whole.bytes;
}

TEST(RegularFile, OpenedFileBlocksAgainAndIsAppendable) {
  TempFolder temp;
  const auto file = temp.path() / "app.log";
  auto opened = open_regular_file(file, O_WRONLY | O_APPEND | O_CREAT);
  ASSERT_FALSE(opened.failure) << opened.failure->text();
  // The descriptor handed back has O_NONBLOCK cleared, so later writes block as usual.
  EXPECT_EQ(::fcntl(opened.fd.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::write(opened.fd.get(), "line\n", 5), 5);
  // reset closes the descriptor before the file is read back.
  opened.fd.reset();
  EXPECT_EQ(read_text(file), "line\n");
}

}  // namespace
}  // namespace terranox_desktop_lib::files
