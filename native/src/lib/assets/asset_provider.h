#pragma once
// How the window shell reads the embedded front-end files.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/embedded_file_table.h"

namespace terranox_desktop_lib::assets {

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Called once the application is built.
  virtual void setup() = 0;
  // The file's served bytes in a fresh buffer, or nothing when there is no
  // such file or its stream does not decompress. "index.html" and
  // "/index.html" name the same file.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // Every file with its stored (compressed) bytes, in table order.
  virtual std::span<const EmbeddedFile> list() const = 0;
  // The global script hashes followed by those of the given page.
  virtual std::vector<CspHash> script_hashes(std::string_view page_key) const = 0;
};

// The provider over a compiled-in table. It holds only constant data, so
// any thread may call it; nothing is cached.
class EmbeddedAssets final : public AssetProvider {
 public:
  explicit EmbeddedAssets(EmbeddedFileTable table) : table_(table) {}

  void setup() override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::span<const EmbeddedFile> list() const override { return table_.files; }
  std::vector<CspHash> script_hashes(std::string_view page_key) const override;

 private:
  EmbeddedFileTable table_;
};

}  // namespace terranox_desktop_lib::assets
