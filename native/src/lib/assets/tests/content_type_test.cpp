/*
 * Exercises the content-type helpers with small in-memory headers. The tests cover sniffing by
 * leading bytes, including markup and cases that must give nothing. They also cover the extension
 * table's exact and fallback answers, and the rule that an .svg path skips sniffing.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets/content_type.h"

namespace terranox_desktop_lib::assets {
namespace {

// Views a string's bytes without copying. The string must outlive the span, which holds because
// each case lives through its loop iteration.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ContentTypeTest, SniffsByFirstBytes) {
  struct Case {
    std::string head;
    std::optional<std::string_view> type;
  };
  // Scripts, stylesheets and bare SVG sniff to nothing, leaving the choice to the extension.
  // "<htmlx>" shows that a tag needs a blank or ">" after it.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF", "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("\0\0\1\0\1\0\x20\x20", 8), "image/vnd.microsoft.icon"},
      {"%PDF-1.7\n", "application/pdf"},
      {"PK\x03\x04\x14\0", "application/zip"},
      {"\x1F\x8B\x08\0\0\0", "application/gzip"},
      {"wOFF\0\1\0\0", "font/woff"},
      {"wOF2\0\1\0\0", "font/woff2"},
      {std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {std::string("\0\0\0\x18" "ftypmp42", 12), "video/mp4"},
      {"<!doctype html><html>", "text/html"},
      {"  \n<HTML lang=\"ru\">", "text/html"},
      {"<!-- note -->", "text/html"},
      {"<?xml version=\"1.0\"?><svg/>", "text/xml"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt},
      {"<htmlx>", std::nullopt},
      {"(function(){})()", std::nullopt},
      {":root{--bg:#fff}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff_content_type(bytes_of(c.head)), c.type) << c.head;
  }
}

TEST(ContentTypeTest, ExtensionTable) {
  struct Case {
    const char* path;
    const char* type;
  };
  // "js" alone counts as the extension. "a.JS" falls to text/html because matching is
  // case-sensitive.
  const Case cases[] = {
      {"assets/index-DQSMLf7_.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"assets/index-CaCM1XiA.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.bin", "application/octet-stream"},
      {"a.weird", "text/html"},
      {"history", "text/html"},
      {"js", "text/javascript"},  // no ".": the whole path counts
      {"dir.v2/file", "text/html"},
      {"a.JS", "text/html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type_for_extension(c.path), c.type) << c.path;
  }
}

TEST(ContentTypeTest, SniffedTypeWinsExceptForSvgPaths) {
  // The explicit length keeps the NUL bytes inside the header.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::string xml = "<?xml version=\"1.0\"?><svg/>";
  std::string text = "just some words";
  EXPECT_EQ(content_type("image.bin", bytes_of(png)), "image/png");
  // Sniffing would give text/xml here, but the .svg path makes the extension win.
  EXPECT_EQ(content_type("logo.svg", bytes_of(xml)), "image/svg+xml");
  EXPECT_EQ(content_type("feed.xml", bytes_of(xml)), "text/xml");
  // Plain words match no signature, so the extension decides.
  EXPECT_EQ(content_type("notes.txt", bytes_of(text)), "text/plain");
  EXPECT_EQ(content_type("notes.csv", bytes_of(text)), "text/csv");
}

}  // namespace
}  // namespace terranox_desktop_lib::assets
