/*
 * Guesses a media type from a file's leading bytes, falling back to its path's extension.
 * sniff_content_type tries the signature table in order, then the RIFF, ISO-media and Matroska
 * container checks, then markup. content_type chooses between sniffing and the extension table.
 * Every lookup is a linear scan over constant tables, and the returned views point into static
 * storage.
 */
#include "assets/content_type.h"

#include <array>
#include <cctype>
#include <utility>

namespace terranox_desktop_lib::assets {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Returns false when the data is too short to hold the signature at that offset. For example, 10
// bytes at offset 8 cannot match a 4-byte signature, which needs 12.
bool has_at(Bytes bytes, std::size_t offset, std::string_view signature) {
  if (bytes.size() < offset + signature.size()) return false;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (bytes[offset + i] != static_cast<std::uint8_t>(signature[i])) return false;
  }
  return true;
}

bool starts_with(Bytes bytes, std::string_view signature) { return has_at(bytes, 0, signature); }

struct Signature {
  std::size_t offset;
  // The bytes are compared exactly. Entries holding a NUL pass an explicit length, because a view
  // built from a bare literal would stop at the NUL. A literal is split where the next character
  // would otherwise be read as part of a hex escape.
  std::string_view magic;
  std::string_view type;
};

// Checked in order; the first match wins.
constexpr std::array kSignatures = {
    Signature{0, std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
    Signature{0, "\xFF\xD8\xFF", "image/jpeg"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    Signature{0, std::string_view("II*\x00", 4), "image/tiff"},
    Signature{0, std::string_view("MM\x00*", 4), "image/tiff"},
    Signature{0, "BM", "image/bmp"},
    Signature{0, "8BPS", "image/vnd.adobe.photoshop"},
    Signature{0, "%PDF", "application/pdf"},
    Signature{0, "%!", "application/postscript"},
    Signature{0, "{\\rtf", "application/rtf"},
    Signature{0, "PK\x03\x04", "application/zip"},
    Signature{0, "PK\x05\x06", "application/zip"},
    Signature{0, "PK\x07\x08", "application/zip"},
    Signature{0, "\x1F\x8B\x08", "application/gzip"},
    Signature{0, "BZh", "application/x-bzip2"},
    Signature{0, "7z\xBC\xAF\x27\x1C", "application/x-7z-compressed"},
    Signature{0, std::string_view("\xFD" "7zXZ\x00", 6), "application/x-xz"},
    Signature{0, "\x28\xB5\x2F\xFD", "application/zstd"},
    Signature{0, "Rar!\x1A\x07", "application/vnd.rar"},
    Signature{257, "ustar", "application/x-tar"},
    Signature{0, std::string_view("SQLite format 3\x00", 16), "application/vnd.sqlite3"},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "application/x-ole-storage"},
    Signature{0, "wOFF", "font/woff"},
    Signature{0, "wOF2", "font/woff2"},
    Signature{0, std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
    Signature{0, "OTTO", "font/otf"},
    Signature{0, std::string_view("\x00" "asm", 4), "application/wasm"},
    Signature{0, "\x7F" "ELF", "application/x-executable"},
    Signature{0, "\xFE\xED\xFA\xCE", "application/x-mach-binary"},
    Signature{0, "\xFE\xED\xFA\xCF", "application/x-mach-binary"},
    Signature{0, "\xCE\xFA\xED\xFE", "application/x-mach-binary"},
    Signature{0, "\xCF\xFA\xED\xFE", "application/x-mach-binary"},
    Signature{0, "MZ", "application/vnd.microsoft.portable-executable"},
    Signature{0, "ID3", "audio/mpeg"},
    Signature{0, "\xFF\xFB", "audio/mpeg"},
    Signature{0, "OggS", "audio/ogg"},
    Signature{0, "fLaC", "audio/x-flac"},
    Signature{0, "MThd", "audio/midi"},
};

// Checks the four-character form at offset 8 after a RIFF header. Other forms give nothing, so the
// later sniffers still run.
std::optional<std::string_view> sniff_riff(Bytes bytes) {
  if (!starts_with(bytes, "RIFF")) return std::nullopt;
  if (has_at(bytes, 8, "WEBP")) return "image/webp";
  if (has_at(bytes, 8, "WAVE")) return "audio/x-wav";
  if (has_at(bytes, 8, "AVI ")) return "video/x-msvideo";
  return std::nullopt;
}

// Any data with "ftyp" at offset 4 gets a type, because unrecognised brands default to video/mp4.
// For example, "....ftypmp42" gives video/mp4, and markup sniffing never sees such data.
std::optional<std::string_view> sniff_iso_media(Bytes bytes) {
  if (!has_at(bytes, 4, "ftyp")) return std::nullopt;
  if (has_at(bytes, 8, "avif")) return "image/avif";
  if (has_at(bytes, 8, "heic") || has_at(bytes, 8, "heix")) return "image/heif";
  if (has_at(bytes, 8, "M4A ")) return "audio/mp4";
  if (has_at(bytes, 8, "qt  ")) return "video/quicktime";
  return "video/mp4";
}

// Searches for "webm" anywhere in the first 64 bytes, or in fewer bytes if the data is shorter.
std::optional<std::string_view> sniff_matroska(Bytes bytes) {
  if (!starts_with(bytes, "\x1A\x45\xDF\xA3")) return std::nullopt;
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 64));
  return head.find("webm") != std::string_view::npos ? "video/webm" : "video/x-matroska";
}

// These are the blanks skipped before markup. Vertical tab is not among them.
bool is_space(std::uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
}

// Markup: after leading white space, one of the usual opening tags
// (without regard to case) followed by a blank or ">".
std::optional<std::string_view> sniff_markup(Bytes bytes) {
  std::size_t start = 0;
  // When the data opens with these three bytes, they are skipped before the blanks.
  if (starts_with(bytes, "\xEF\xBB\xBF")) start = 3;
  while (start < bytes.size() && is_space(bytes[start])) ++start;
  Bytes rest = bytes.subspan(start);
  // "<?xml" is checked before the tag list and needs no following blank.
  if (starts_with(rest, "<?xml")) return "text/xml";
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P",   "<!--"};
  for (std::string_view tag : kTags) {
    // At least one byte must follow the tag so that it can be read below. A bare "<P" therefore is
    // not HTML.
    if (rest.size() <= tag.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < tag.size() && match; ++i) {
      // The input is upper-cased and the tags are written in upper case, so case is ignored. For
      // example, "<!doctype html>" matches "<!DOCTYPE HTML".
      match = std::toupper(rest[i]) == static_cast<unsigned char>(tag[i]);
    }
    std::uint8_t after = rest[tag.size()];
    // "<htmlx>" fails this check, while "<HTML lang=...>" passes. A tab or newline after the tag
    // does not count.
    if (match && (after == ' ' || after == '>')) return "text/html";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(Bytes bytes) {
  // The table comes first, so the container and markup checks apply only to data that no signature
  // claims.
  for (const Signature& signature : kSignatures) {
    if (has_at(bytes, signature.offset, signature.magic)) return signature.type;
  }
  if (auto type = sniff_riff(bytes)) return type;
  if (auto type = sniff_iso_media(bytes)) return type;
  if (auto type = sniff_matroska(bytes)) return type;
  return sniff_markup(bytes);
}

std::string_view content_type_for_extension(std::string_view path) {
  // rfind scans the whole path, so a dot in a folder name counts. For example, "dir.v2/file" gives
  // the extension "v2/file" and thus text/html.
  std::size_t dot = path.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
  }};
  for (const auto& [known, type] : kTypes) {
    // The comparison is case-sensitive, so "a.JS" is unknown.
    if (known == extension) return type;
  }
  return "text/html";
}

std::string_view content_type(std::string_view path, Bytes bytes) {
  // SVG files are text that sniffing would call text/xml (when they open with "<?xml") or nothing,
  // so their extension decides instead.
  if (!path.ends_with(".svg")) {
    if (auto sniffed = sniff_content_type(bytes)) return *sniffed;
  }
  return content_type_for_extension(path);
}

}  // namespace terranox_desktop_lib::assets
