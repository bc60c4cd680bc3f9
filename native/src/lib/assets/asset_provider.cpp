/*
 * Looks files and hashes up in the compiled-in table by linear scan. get decompresses the first
 * exact key match anew on every call. script_hashes appends every page entry whose key matches.
 */
#include "assets/asset_provider.h"

#include <string>

#include "assets/brotli_stream.h"

namespace terranox_desktop_lib::assets {

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view path) const {
  std::string key;
  // Only a missing slash is added, so "//index.html" stays as given and matches nothing.
  if (!path.starts_with('/')) key = "/";
  key += path;
  for (const EmbeddedFile& file : table_.files) {
    if (file.key == key) return decompress_brotli(file.stored);
  }
  return std::nullopt;
}

std::vector<CspHash> EmbeddedAssets::script_hashes(std::string_view page_key) const {
  std::vector<CspHash> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
  for (const PageHashes& page : table_.page_hashes) {
    if (page.page == page_key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace terranox_desktop_lib::assets
