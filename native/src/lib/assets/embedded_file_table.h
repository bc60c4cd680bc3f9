#pragma once
// The front-end files compiled into the executable: each file's bytes as
// one brotli stream, plus the content-security-policy hashes of its scripts.

#include <cstdint>
#include <span>
#include <string_view>

namespace terranox_desktop_lib::assets {

struct EmbeddedFile {
  std::string_view key;  // path inside the front-end build with a leading "/"
  std::span<const std::uint8_t> stored;  // brotli stream
};

enum class HashKind { script, style };

// A policy source expression such as "'sha256-...'".
struct CspHash {
  HashKind kind = HashKind::script;
  std::string_view value;
};

struct PageHashes {
  std::string_view page;  // file key of an HTML page
  std::span<const CspHash> hashes;
};

struct EmbeddedFileTable {
  std::span<const EmbeddedFile> files;
  std::span<const CspHash> global_hashes;
  std::span<const PageHashes> page_hashes;
};

// The table built from the front-end build (generated at build time).
EmbeddedFileTable embedded_file_table();

}  // namespace terranox_desktop_lib::assets
