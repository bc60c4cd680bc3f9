/*
 * Drives the file service through a test host and checks replies, exact error texts and what is
 * left on disk. The fixture makes a Downloads folder under a temporary home and allows only that
 * folder, so home/.secret and other paths beside it are out of scope. Write commands get the file
 * bytes as the call body and the target as a percent-encoded path header, built by write and
 * encode; reads, listings, mkdir and exists take JSON arguments through json_call. Many tests
 * count folder entries or compare lstat results after a refused or failed call, to show that it
 * changed nothing and left nothing behind.
 */
#include "services/fs/fs_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

using testing::call_service;
using testing::json_call;
using testing::read_text;
using testing::write_text;

// Fixture on top of HostedService, which supplies temp, host and service. Downloads sits two
// levels below temp, so a sibling such as home/.secret is a real path that lies outside the
// allowed folder.
struct FsServiceTest : testing::HostedService<FsService> {
  std::filesystem::path downloads = temp.path() / "home" / "Downloads";

  FsServiceTest() {
    std::filesystem::create_directories(downloads);
    // Only this folder is allowed up front. A test that needs more widens the scope itself, as
    // FileChosenInADialogIsWritableAnywhere does with allow_file and
    // DroppedFilesAndFoldersJoinTheRunTimeScope does with allow_dropped.
    host.scopes_.allowed_folders.push_back(downloads);
  }

  // Builds a write call in the shape the write commands take: the raw bytes as the body, the
  // encoded path in the path header and the options JSON in the options header. Passing
  // std::nullopt leaves the options header out entirely, which the missing-folder case relies on.
  runtime::Reply write(const std::string& command, const std::string& encoded_path, std::string_view bytes,
                       std::optional<std::string> options = "{}") {
    runtime::Call call;
    call.command = command;
    call.body.assign(bytes.begin(), bytes.end());
    call.headers["path"] = encoded_path;
    if (options) call.headers["options"] = *options;
    return call_service(service, std::move(call));
  }
};

// Percent-encodes every byte except ASCII letters, digits (under the default C locale) and
// -_.!~*'(), using uppercase hex, high nibble first. For example "/a b" gives "%2Fa%20b", and each
// byte of a multibyte UTF-8 letter is encoded on its own.
std::string encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The old text is longer than the new bytes, so the exact comparison after each command shows the
// file was fully replaced and no tail of the old content remains.
TEST_F(FsServiceTest, WritesDecodedPathsAndReplacesOldContent) {
  // Cyrillic letters, a space and digits in the name check that the encoded header is decoded back
  // to the same bytes.
  const auto file = downloads / "Отчёт 50-04-0080501-6165.pdf";
  for (const std::string command : {"write_file", "write_text_file"}) {
    write_text(file, "old content that is longer");
    const auto reply = write(command, encode(file.string()), "%PDF-1.7 new");
    ASSERT_FALSE(reply.is_error()) << reply.error_text();
    EXPECT_TRUE(reply.as_json().is_null());
    EXPECT_EQ(read_text(file), "%PDF-1.7 new");
  }
  // The scope was asked about the decoded path, not the encoded header text.
  EXPECT_EQ(host.scopes_.fs_asked.back(), file.string());
  EXPECT_GT(host.spawned, 0);
}

// Each case sends write_file and expects exactly its text. Several cases pair a bad options header
// with a path whose folder is missing, so getting the options error shows the options are judged
// before any open.
TEST_F(FsServiceTest, RefusalsAndFailuresHaveTheirTexts) {
  using namespace std::string_literals;
  const auto hidden = temp.path() / "home" / ".secret";
  const auto missing_folder = downloads / "nope" / "a.csv";
  const auto folder_as_file = downloads / "taken";
  std::filesystem::create_directories(folder_as_file / "inside");
  struct Case {
    std::string name;
    std::string encoded;
    std::optional<std::string> options;
    std::string text;
  };
  // The last case keeps its NUL because of the s suffix. Its prefix {"baseDir":null} alone would
  // be a valid object, so the expected refusal shows the whole header is parsed, not just the part
  // before the NUL.
  const std::vector<Case> cases = {
      {"outside the scope", encode(hidden.string()), "{}", "forbidden path: " + hidden.string()},
      {"bad encoding", "%2Ftmp%2", "{}", "invalid percent-encoding in the request's `path` header"},
      {"no path", "", "{}", "missing file path in the request's `path` header"},
      {"bad options", encode(missing_folder.string()), "{oops", "invalid `options` header: expected a JSON object"},
      {"options nested too deep", encode(missing_folder.string()),
       "{\"baseDir\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "invalid `options` header: nested deeper than 256 levels"},
      {"append is not done silently", encode(missing_folder.string()), R"({"append":true})",
       "unsupported write option `append`"},
      {"missing folder", encode(missing_folder.string()), std::nullopt,
       "failed to open file at path: " + missing_folder.string() + " with error: No such file or directory"},
      {"a folder in the way", encode(folder_as_file.string()), "{}",
       "failed to open file at path: " + folder_as_file.string() + " with error: Is a directory"},
      {"options with bytes after a NUL", encode(missing_folder.string()),
       "{\"baseDir\":null}\0{\"append\":true}"s, "invalid `options` header: expected a JSON object"},
  };
  for (const auto& c : cases) {
    const auto reply = write("write_file", c.encoded, "data", c.options);
    ASSERT_TRUE(reply.is_error()) << c.name;
    EXPECT_EQ(reply.error_text(), c.text) << c.name;
  }
  // The first case is the only one aimed outside the scope. The hidden path not existing shows
  // that its refusal came before anything was created.
  EXPECT_FALSE(std::filesystem::exists(hidden));
}

// A path or an option name from the page may hold line breaks, escapes and
// characters that reorder a line: each failure that quotes it is one line.
TEST_F(FsServiceTest, FailuresQuotingThePageShowItsControlsAsEscapes) {
  const std::string odd = "a\nb\r\tc\u2028d\u202Ee\x1b";
  const std::string shown = R"(a\nb\r\tc\u2028d\u202ee\x1b)";
  const auto missing = (downloads / odd).string();
  // Built by concatenation because shown holds literal backslashes, and only the part after the
  // folder carries them.
  const auto missing_shown = downloads.string() + "/" + shown;
  const auto hidden = temp.path() / "home" / ("." + odd);
  const struct {
    std::string name;
    std::function<runtime::Reply()> send;
    std::string text;
  } cases[] = {
      {"read", [&] { return call_service(service, json_call("read_file", {{"path", missing}})); },
       "failed to open file at path: " + missing_shown + " with error: No such file or directory"},
      {"write", [&] { return write("write_file", encode(missing + "/x.csv"), "data"); },
       "failed to open file at path: " + missing_shown + "/x.csv with error: No such file or directory"},
      {"read folder", [&] { return call_service(service, json_call("read_dir", {{"path", missing}})); },
       "failed to read directory at path: " + missing_shown + " with error: No such file or directory"},
      {"option", [&] { return write("write_file", encode(missing), "data", R"({"a\n\u2029b":1})"); },
       R"(unsupported write option `a\n\u2029b`)"},
      {"out of scope", [&] { return call_service(service, json_call("read_file", {{"path", hidden.string()}})); },
       "forbidden path: " + (temp.path() / "home").string() + "/." + shown},
  };
  for (const auto& c : cases) {
    const auto reply = c.send();
    ASSERT_TRUE(reply.is_error()) << c.name;
    EXPECT_EQ(reply.error_text(), c.text) << c.name;
  }
}

// Five non-regular kinds are placed where a file is expected. Every read and write command must
// fail with one refusal per kind and leave the path as it was.
TEST_F(FsServiceTest, WhatIsNotARegularFileIsNeitherReadNorReplaced) {
  // A checked path names no link: one found there is not followed.
  const std::string link = "Too many levels of symbolic links";
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string why;
  } kinds[] = {
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"socket", [](const auto& p) { ASSERT_TRUE(files::testing::make_socket(p)); }, "not a regular file"},
      {"link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, link},
      {"link to /dev/null", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }, link},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }, "Is a directory"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto path = downloads / "thing";
    std::filesystem::remove_all(path);
    kind.make(path);
    // lstat records the entry itself, not a link's target. Matching mode and inode afterwards show
    // the entry was neither renamed over nor turned into a regular file.
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    const std::string refusal = "failed to open file at path: " + path.string() + " with error: " + kind.why;
    for (const char* command : {"read_file", "read_text_file"}) {
      // Starts as a non-error reply, so if the lambda never assigns it, the comparison below shows
      // "<no error>" instead of passing.
      runtime::Reply reply = runtime::Reply::json(nullptr);
      EXPECT_TRUE(files::testing::returns_despite_fifo(
          [&] { reply = call_service(service, json_call(command, {{"path", path.string()}})); }, path))
          << command << " waited on the " << kind.name;
      EXPECT_EQ(reply.is_error() ? reply.error_text() : "<no error>", refusal) << command;
    }
    for (const char* command : {"write_file", "write_text_file"}) {
      const auto reply = write(command, encode(path.string()), "written");
      EXPECT_EQ(reply.is_error() ? reply.error_text() : "<no error>", refusal) << command;
    }
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "still what it was";
    EXPECT_EQ(after.st_ino, before.st_ino);
    // A single entry means only the made path is left: no write left a temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 1) << "no temporary file left";
  }
}

// The scope checks a path with its links resolved, so the path the service
// gets names none. A link found there later (swapped in between the check
// and the call) is not followed, by any command.
TEST_F(FsServiceTest, ALinkPutInACheckedPathIsNotFollowed) {
  const auto outside = temp.path() / "outside";
  std::filesystem::create_directories(outside / "sub");
  write_text(outside / "secret.txt", "secret");
  // swapped links a folder inside the scope to one outside it, and leaf links straight to a file
  // outside it. Both stand in Downloads, so each request path looks in scope.
  std::filesystem::create_directory_symlink(outside, downloads / "swapped");
  std::filesystem::create_symlink(outside / "secret.txt", downloads / "leaf");
  const std::string loop = " with error: Too many levels of symbolic links";
  const auto in = [&](const char* path) { return (downloads / path).string(); };
  const auto text_of = [](const runtime::Reply& reply) { return reply.is_error() ? reply.error_text() : "<no error>"; };

  // swapped/secret.txt puts the link in a middle component and leaf puts it last. Both must fail
  // with ELOOP's text.
  for (const char* path : {"swapped/secret.txt", "leaf"}) {
    for (const char* command : {"read_file", "read_text_file"}) {
      EXPECT_EQ(text_of(call_service(service, json_call(command, {{"path", in(path)}}))),
                "failed to open file at path: " + in(path) + loop)
          << command;
    }
    // exists must answer false across a link even though the target is really there.
    EXPECT_EQ(call_service(service, json_call("exists", {{"path", in(path)}})).as_json(), false) << path;
  }
  for (const char* path : {"swapped/new.txt", "leaf"}) {
    EXPECT_EQ(text_of(write("write_file", encode(in(path)), "written")), "failed to open file at path: " + in(path) + loop);
  }
  EXPECT_EQ(text_of(call_service(service, json_call("mkdir", {{"path", in("swapped/d")}}))),
            "failed to create directory at path: " + in("swapped/d") + loop);
  EXPECT_EQ(text_of(call_service(service, json_call("mkdir", {{"path", in("swapped/d/e")},
                                                              {"options", {{"recursive", true}}}}))),
            "failed to create directory at path: " + in("swapped/d/e") + loop);
  EXPECT_EQ(text_of(call_service(service, json_call("read_dir", {{"path", in("swapped")}}))),
            "failed to read directory at path: " + in("swapped") + loop);

  EXPECT_EQ(read_text(outside / "secret.txt"), "secret");
  // Two entries, sub and secret.txt: neither mkdir created d through the link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 2) << "nothing made outside";

  // Without links the same commands work, a folder made on the way too.
  EXPECT_FALSE(call_service(service, json_call("mkdir", {{"path", in("made/d/e")}, {"options", {{"recursive", true}}}}))
                   .is_error());
  // The write lands in folders the recursive mkdir just created.
  EXPECT_FALSE(write("write_file", encode(in("made/d/e/new.txt")), "written").is_error());
  EXPECT_EQ(call_service(service, json_call("read_text_file", {{"path", in("made/d/e/new.txt")}})).as_json(),
            "written");
  // Each listed entry carries name, isDirectory, isFile and isSymlink.
  EXPECT_EQ(call_service(service, json_call("read_dir", {{"path", in("made/d/e")}})).as_json(),
            nlohmann::json::parse(R"([{"name":"new.txt","isDirectory":false,"isFile":true,"isSymlink":false}])"));
}

// Outside every allowed folder the write is refused until allow_file admits that single file;
// after that, the same call succeeds.
TEST_F(FsServiceTest, FileChosenInADialogIsWritableAnywhere) {
  const auto chosen = temp.path() / "elsewhere" / "batch.csv";
  std::filesystem::create_directories(chosen.parent_path());
  EXPECT_TRUE(write("write_text_file", encode(chosen.string()), "a;b").is_error());
  host.scopes_.allow_file(chosen);
  EXPECT_FALSE(write("write_text_file", encode(chosen.string()), "a;b").is_error());
  EXPECT_EQ(read_text(chosen), "a;b");
}

// A 32-byte size cap makes the 500-byte write fail part way. The target still holding "old" shows
// the new bytes were not written into it, and the count of one shows no partial file was left.
TEST_F(FsServiceTest, FailedWriteLeavesTheOldFile) {
  const auto file = downloads / "report.pdf";
  write_text(file, "old");
  runtime::Reply reply = runtime::Reply::json(nullptr);
  {
    // The limit lasts only for this block, so the read and the listing below run without it.
    testing::FileSizeLimit limit(32);
    reply = write("write_file", encode(file.string()), std::string(500, 'p'));
  }
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(reply.error_text(), "failed to write bytes to file at path: " + file.string() + " with error: File too large");
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 1);
}

// Only a killed write leaves one, so each target's are cleaned at its first
// write of the run: later writes never list the folder again.
TEST_F(FsServiceTest, AnInterruptedWritesLeftoverGoesAtTheFirstWriteOfTheRun) {
  const auto file = downloads / "report.pdf";
  // A name in the leftover form: a dot, the target name, .tmp- and twelve hex digits.
  const auto leftover = downloads / ".report.pdf.tmp-5f0e3a9c11d2";
  write_text(file, "whole");
  // 2 << 20 is 2097152 bytes of filler.
  write_text(leftover, std::string(2 << 20, 'p'));
  auto reply = write("write_file", encode(file.string()), "%PDF-1.7");
  ASSERT_FALSE(reply.is_error()) << reply.error_text();
  EXPECT_EQ(read_text(file), "%PDF-1.7");
  // Only report.pdf remains, so the first write for this target removed the leftover.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 1);

  // New leftovers are made for both targets after report.pdf's first write. The next write to
  // report.pdf must keep its own, while list.csv's first write must still remove the one named
  // after it.
  write_text(leftover, "half");
  write_text(downloads / ".list.csv.tmp-5f0e3a9c11d2", "half");
  reply = write("write_file", encode(file.string()), "%PDF-1.7 again");
  ASSERT_FALSE(reply.is_error()) << reply.error_text();
  EXPECT_EQ(read_text(leftover), "half") << "the folder was listed again";
  reply = write("write_text_file", encode((downloads / "list.csv").string()), "a;b");
  ASSERT_FALSE(reply.is_error()) << reply.error_text();
  EXPECT_FALSE(std::filesystem::exists(downloads / ".list.csv.tmp-5f0e3a9c11d2")) << "another target's first write";
}

// The temporary file's name stays within the system's bound for every name
// the system takes.
TEST_F(FsServiceTest, EveryNameTheSystemTakesIsWritten) {
  // Each name is length bytes long, being length - 4 n's plus .pdf. A name in the leftover form is
  // 18 bytes longer (1 + 5 + 12), so 237 + 18 = 255 and 238 + 18 = 256 lie on either side of 255.
  for (const std::size_t length : {237, 238, 255}) {
    const auto file = downloads / (std::string(length - 4, 'n') + ".pdf");
    const auto reply = write("write_file", encode(file.string()), "%PDF-1.7");
    ASSERT_FALSE(reply.is_error()) << length << ": " << reply.error_text();
    EXPECT_EQ(read_text(file), "%PDF-1.7");
    std::filesystem::remove(file);
  }
  // 252 + 4 = 256 bytes, one past the 255 reached above, so the open fails with ENAMETOOLONG's
  // text.
  const auto too_long = downloads / (std::string(252, 'n') + ".pdf");
  EXPECT_EQ(write("write_file", encode(too_long.string()), "%PDF-1.7").error_text(),
            "failed to open file at path: " + too_long.string() + " with error: File name too long");
  // Zero entries: each written file was removed, and the refused name left nothing behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 0);
}

// A plain write to a read-only file fails, so the write that replaces the
// file by a rename refuses it too. Root may write anything: the calls run as
// an unprivileged user.
TEST_F(FsServiceTest, AReadOnlyFileIsNotReplaced) {
  const auto file = downloads / "report.pdf";
  write_text(file, "protected");
  // 0444 is read-only for everyone; it binds only because the calls below run unprivileged.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // The lambda's string comes back from the unprivileged run. It carries each reply's text and
  // then the file's content after both writes.
  const auto seen = files::testing::run_unprivileged(temp.path(), [&] {
    std::string out;
    for (const std::string command : {"write_file", "write_text_file"}) {
      const auto reply = write(command, encode(file.string()), "new");
      out += (reply.is_error() ? reply.error_text() : "<written>") + "\n";
    }
    return out + read_text(file);
  });
  const std::string refusal =
      "failed to open file at path: " + file.string() + " with error: Permission denied\n";
  EXPECT_EQ(seen, refusal + refusal + "protected");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mode bits are unchanged too, so no file with other permissions took the original's place.
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 1);
}

// Covers reads as bytes and as text, exists, mkdir with and without recursive, read_dir, the scope
// and an unknown command.
TEST_F(FsServiceTest, ReadsFoldersAndExistence) {
  const auto file = downloads / "a.txt";
  write_text(file, "привет");
  const auto bytes = call_service(service, json_call("read_file", {{"path", file.string()}}));
  // read_file answers with raw bytes, while read_text_file answers with a JSON string.
  ASSERT_TRUE(bytes.is_bytes());
  EXPECT_EQ(std::string(bytes.as_bytes().begin(), bytes.as_bytes().end()), "привет");
  EXPECT_EQ(call_service(service, json_call("read_text_file", {{"path", file.string()}})).as_json(), "привет");
  const auto latin1 = downloads / "cp1251.txt";
  write_text(latin1, "\xcf\xf0\xe8\xe2\xe5\xf2");  // "Привет" in Windows-1251
  // Bytes that are not valid UTF-8 make read_text_file fail with its own text.
  EXPECT_EQ(call_service(service, json_call("read_text_file", {{"path", latin1.string()}})).error_text(),
            "failed to read file as text at path: " + latin1.string() + " with error: not valid UTF-8");
  // Removed so that the listing below holds only a.txt and x.
  std::filesystem::remove(latin1);
  EXPECT_EQ(call_service(service, json_call("exists", {{"path", file.string()}})).as_json(), true);
  EXPECT_EQ(call_service(service, json_call("exists", {{"path", (downloads / "b").string()}})).as_json(), false);

  const auto nested = downloads / "x" / "y";
  // Without recursive, mkdir fails because the parent x does not exist yet.
  EXPECT_TRUE(call_service(service, json_call("mkdir", {{"path", nested.string()}})).is_error());
  EXPECT_FALSE(
      call_service(service, json_call("mkdir", {{"path", nested.string()}, {"options", {{"recursive", true}}}}))
          .is_error());
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  // A second non-recursive mkdir on an existing folder fails with EEXIST's text.
  EXPECT_EQ(call_service(service, json_call("mkdir", {{"path", nested.string()}})).error_text(),
            "failed to create directory at path: " + nested.string() + " with error: File exists");

  const auto listing = call_service(service, json_call("read_dir", {{"path", downloads.string()}})).as_json();
  // Two entries, a.txt and x; the y inside x is not listed.
  ASSERT_EQ(listing.size(), 2u);
  for (const auto& entry : listing) {
    EXPECT_EQ(entry["isFile"], entry["name"] == "a.txt");
    EXPECT_EQ(entry["isDirectory"], entry["name"] == "x");
  }

  const auto outside = call_service(service, json_call("read_file", {{"path", "/etc/hostname"}}));
  ASSERT_TRUE(outside.is_error());
  EXPECT_EQ(outside.error_text(), "forbidden path: /etc/hostname");
  // remove is not a command of this service, so the not-found text comes back rather than a scope
  // or file error.
  EXPECT_EQ(call_service(service, json_call("remove", {{"path", file.string()}})).error_text(),
            "Command remove not found");
}

TEST_F(FsServiceTest, BaseFolderIsJoinedInFrontOfARelativePath) {
  // 7 is the download folder.
  const auto reply = call_service(
      service, json_call("read_text_file", {{"path", "a.txt"}, {"options", {{"baseDir", 7}}}}));
  // The read fails because a.txt does not exist. The test needs only the path the scope was asked
  // about, which is the base folder joined with a.txt.
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(host.scopes_.fs_asked.back(), (downloads / "a.txt").string());
}

TEST_F(FsServiceTest, DroppedFilesAndFoldersJoinTheRunTimeScope) {
  const auto file = temp.path() / "dropped.txt";
  const auto folder = temp.path() / "dropped-folder";
  const auto fifo = temp.path() / "dropped-fifo";
  const auto link = temp.path() / "link-to-file";
  write_text(file, "x");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(file, link);
  // Only a regular file is a file; a FIFO, a device or anything unknown counts as a folder.
  service.allow_dropped({file, folder, temp.path() / "vanished", fifo, "/dev/null", link});
  // link is sorted as a file because it points to a regular file, so links are followed when
  // sorting. vanished does not exist and lands with the folders. Both lists keep the order given.
  EXPECT_EQ(host.scopes_.files, (std::vector<std::filesystem::path>{file, link}));
  EXPECT_EQ(host.scopes_.folders,
            (std::vector<std::filesystem::path>{folder, temp.path() / "vanished", fifo, "/dev/null"}));
}

}  // namespace
}  // namespace terranox_desktop_lib::services
