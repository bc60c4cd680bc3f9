#pragma once
// Answers the web view's requests for the page's files under the page
// origin, from the embedded files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_provider.h"

namespace terranox_desktop_lib::assets {

struct ResponseHeader {
  std::string name;
  std::string value;
  friend bool operator==(const ResponseHeader&, const ResponseHeader&) = default;
};

struct AssetResponse {
  int status = 200;
  std::vector<ResponseHeader> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;

  // The first header of that name (exact case), or nullptr.
  const std::string* header(std::string_view name) const;
};

// One request: the full request URL in ("terranox://localhost/index.html"),
// the answer out. Unknown paths fall back to the page so that the page's
// own routes load it; only a page that cannot be read gives 500.
AssetResponse serve_embedded_file(const AssetProvider& assets, std::string_view request_url);

}  // namespace terranox_desktop_lib::assets
