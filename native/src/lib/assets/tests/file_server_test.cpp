/*
 * Exercises serve_embedded_file: mapping request URLs under the page origin to embedded files, the
 * fallbacks when no key matches, the content type and headers of each response, and 500 responses
 * for missing or undecodable pages. Assets come either from the real build table, checked against
 * the dist files, or from HandMadeTable fixtures. LogCapture replaces the default spdlog logger
 * for one scope, so log checks see only records written inside it.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "assets/file_server.h"
#include "dist_files.h"
#include "table_fixture.h"

namespace terranox_desktop_lib::assets {
namespace {

using testing::as_text;
using testing::dist_files;
using testing::find_key;

constexpr std::string_view kOrigin = "terranox://localhost";

std::string url(std::string_view path) { return std::string(kOrigin) + std::string(path); }

// Collects every record the server writes, at every level.
class LogCapture {
 public:
  // previous_ is taken before the body swaps loggers, so the destructor can put it back; the sink
  // writes into stream_, which the capture owns, and restoring first keeps later records away from
  // it.
  LogCapture() : previous_(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    // Records come out as "level|message" followed by a newline, the exact form the 500 test
    // searches for.
    sink->set_pattern("%l|%v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::string text() const { return stream_.str(); }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::ostringstream stream_;
};

// Compared as an ordered list: exactly Content-Type, then Access-Control-Allow-Origin set to
// kOrigin, and no Content-Security-Policy header.
void expect_headers(const AssetResponse& response, std::string_view type) {
  std::vector<ResponseHeader> expected = {{"Content-Type", std::string(type)},
                                          {"Access-Control-Allow-Origin", std::string(kOrigin)}};
  EXPECT_EQ(response.headers, expected);
  EXPECT_EQ(response.header("Content-Security-Policy"), nullptr);
}

// Hashed bundle names are found by prefix and suffix in the build output; the stylesheet is
// optional and adds cases only when found.
TEST(FileServerTest, ServesTheBuiltPageAndItsFiles) {
  EmbeddedAssets assets(embedded_file_table());
  auto dist = dist_files();
  std::string script = find_key(dist, "/assets/index-", ".js");
  std::string stylesheet = find_key(dist, "/assets/index-", ".css");
  ASSERT_FALSE(script.empty());

  struct Case {
    std::string request;
    std::string served_key;
    std::string type;
  };
  // Expected: routes and folders fall back to index.html; escapes are decoded and letter case is
  // ignored; the query and everything after '#' are dropped, so in "#top?v=1" the query is part of
  // the fragment; a trailing slash after a file still serves it; the script path under another
  // origin gets the page.
  std::vector<Case> cases = {
      {std::string(kOrigin), "/index.html", "text/html"},
      {url("/"), "/index.html", "text/html"},
      {url("/index.html"), "/index.html", "text/html"},
      {url("/history"), "/index.html", "text/html"},
      {url("/history/"), "/index.html", "text/html"},
      {url("/assets/"), "/index.html", "text/html"},
      {url("/%69ndex.html"), "/index.html", "text/html"},
      {url("/INDEX.HTML"), "/index.html", "text/html"},
      {url("?v=1"), "/index.html", "text/html"},
      {"http://elsewhere.test" + script, "/index.html", "text/html"},
      {url(script), script, "text/javascript"},
      {url(script + "?v=1#top"), script, "text/javascript"},
      {url(script + "#top?v=1"), script, "text/javascript"},
      {url(script + "/"), script, "text/javascript"},
      {url("/qk-logo.png"), "/qk-logo.png", "image/png"},
  };
  if (!stylesheet.empty()) {
    cases.push_back({url(stylesheet), stylesheet, "text/css"});
    cases.push_back({url(stylesheet + "/"), stylesheet, "text/css"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    AssetResponse response = serve_embedded_file(assets, c.request);
    EXPECT_EQ(response.status, 200);
    expect_headers(response, c.type);
    // dist.at throws if the expected key is absent; == with the key in the message avoids printing
    // whole bodies on failure.
    EXPECT_TRUE(response.body == dist.at(c.served_key)) << "body is not " << c.served_key;
  }
}

TEST(FileServerTest, FallsBackThroughHtmlAndFolderIndex) {
  testing::HandMadeTable files;
  files.add("/about.html", "<!doctype html><p>about</p>")
      .add("/docs/index.html", "<!doctype html><p>docs</p>")
      .add("/guide.html", "<!doctype html><p>guide page</p>")
      .add("/guide/index.html", "<!doctype html><p>guide folder</p>")
      .add("/index.html", "<!doctype html><p>home</p>")
      .add("/assets/site.css", ":root{--bg:#fff}")
      .add("/data.json", "{\"a\":1}")
      .add("/notes.weird", "plain words")
      .add("/logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>")
      .add("/feed.xml", "<?xml version=\"1.0\"?><feed/>")
      .add("/picture.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  EmbeddedAssets assets(files.table());

  struct Case {
    std::string request;
    std::string body;
    std::string type;
  };
  // Lookup order these cases expect: exact key, then path plus ".html", then the folder's
  // index.html, then the root index.html. Types follow the extension for .css, .json, .svg and
  // .xml; the unknown .weird is served as text/html, and picture.bin is expected as image/png, so
  // its type does not come from the extension.
  const Case cases[] = {
      {url("/about"), "<!doctype html><p>about</p>", "text/html"},
      {url("/docs"), "<!doctype html><p>docs</p>", "text/html"},
      {url("/docs/"), "<!doctype html><p>docs</p>", "text/html"},
      {url("/guide"), "<!doctype html><p>guide page</p>", "text/html"},  // ".html" before the folder's index
      {url("/nowhere"), "<!doctype html><p>home</p>", "text/html"},
      {url("/assets/site.css/"), ":root{--bg:#fff}", "text/css"},
      {url("/data.json"), "{\"a\":1}", "application/json"},
      {url("/notes.weird"), "plain words", "text/html"},
      {url("/logo.svg"), "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {url("/feed.xml"), "<?xml version=\"1.0\"?><feed/>", "text/xml"},
      {url("/picture.bin"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    AssetResponse response = serve_embedded_file(assets, c.request);
    EXPECT_EQ(response.status, 200);
    expect_headers(response, c.type);
    EXPECT_EQ(as_text(response.body), c.body);
  }
}

// Only index.html goes through UTF-8 repair: its ill-formed byte becomes a replacement while the
// well-formed character after it stays.
TEST(FileServerTest, PagesAreServedAsUtf8Text) {
  testing::HandMadeTable files;
  files.add("/index.html", "<!doctype html><p>\xFF ok \xD0\xA2</p>").add("/raw.bin", "\xFF\xFE");
  EmbeddedAssets assets(files.table());
  EXPECT_EQ(as_text(serve_embedded_file(assets, url("/")).body), "<!doctype html><p>\xEF\xBF\xBD ok \xD0\xA2</p>");
  // Only pages are taken as text.
  EXPECT_EQ(as_text(serve_embedded_file(assets, url("/raw.bin")).body), "\xFF\xFE");
}

TEST(FileServerTest, MissingOrUnreadablePageGives500) {
  // Dropping the last byte truncates the Brotli stream; add_stored keeps it as is, so the page
  // fails to decompress.
  auto damaged = testing::brotli_compress("<!doctype html>");
  damaged.pop_back();
  testing::HandMadeTable without_page;
  without_page.add("/app.js", "let a = 1;");
  testing::HandMadeTable damaged_page;
  damaged_page.add_stored("/index.html", damaged);
  EmbeddedAssets no_page(without_page.table());
  EmbeddedAssets broken_page(damaged_page.table());

  struct Case {
    const AssetProvider* assets;
    std::string request;
    std::string message;
  };
  // The message names the path after the origin, without leading slash or query, percent-decoded;
  // an undecodable byte becomes a replacement and control and separator characters are written as
  // escapes. A page that fails to decompress reads the same as a missing one.
  const Case cases[] = {
      {&no_page, std::string(kOrigin), "asset not found: index.html"},
      {&no_page, url("/history?tab=1"), "asset not found: history"},
      {&no_page, url("/%FF/"), "asset not found: \xEF\xBF\xBD"},
      {&no_page, url("/a%0A%0D%09b%E2%80%A8%E2%80%AE"), R"(asset not found: a\n\r\tb\u2028\u202e)"},
      {&broken_page, url("/"), "asset not found: index.html"},
      {&broken_page, url("/index.html"), "asset not found: index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    LogCapture log;
    AssetResponse response = serve_embedded_file(*c.assets, c.request);
    EXPECT_EQ(response.status, 500);
    expect_headers(response, "text/plain");
    EXPECT_EQ(as_text(response.body), c.message);
    EXPECT_NE(log.text().find("error|" + c.message + "\n"), std::string::npos) << log.text();
  }
  // The script itself is still served.
  EXPECT_EQ(serve_embedded_file(no_page, url("/app.js")).status, 200);
}

// Direct hits log nothing at any level; an unknown route that falls back to the page writes
// exactly three records, all at debug.
TEST(FileServerTest, LogsOnlyFallbacksAtDebugLevel) {
  testing::HandMadeTable files;
  files.add("/index.html", "<!doctype html>").add("/app.js", "let a = 1;");
  EmbeddedAssets assets(files.table());
  {
    LogCapture log;
    serve_embedded_file(assets, url("/app.js"));
    serve_embedded_file(assets, url("/"));
    EXPECT_EQ(log.text(), "");
  }
  LogCapture log;
  serve_embedded_file(assets, url("/history"));
  std::string text = log.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("debug|")) << line;
}

}  // namespace
}  // namespace terranox_desktop_lib::assets
