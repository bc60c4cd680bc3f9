#include "assets/file_server.h"

#include <array>
#include <optional>

#include <spdlog/spdlog.h>

#include "assets/content_type.h"
#include "assets/text_decoding.h"
#include "config/page_origin.h"
#include "text/control_escape.h"

namespace terranox_desktop_lib::assets {
namespace {

constexpr std::string_view kIndex = "index.html";

// The request's path as the lookups use it: no query or fragment, no
// origin, no trailing "/", percent-decoded, without its leading "/".
std::string request_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (url.starts_with(config::kPageOrigin)) path = url.substr(config::kPageOrigin.size());
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) return std::string(kIndex);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  return decoded;
}

std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

const std::string* AssetResponse::header(std::string_view name) const {
  for (const ResponseHeader& h : headers) {
    if (h.name == name) return &h.value;
  }
  return nullptr;
}

AssetResponse serve_embedded_file(const AssetProvider& assets, std::string_view request_url) {
  const std::string path = request_path(request_url);
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", std::string(kIndex)};

  std::optional<std::vector<std::uint8_t>> bytes;
  const std::string* found_as = nullptr;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    bytes = assets.get(candidates[i]);
    if (bytes) {
      found_as = &candidates[i];
      break;
    }
    if (i + 1 < candidates.size()) {
      spdlog::debug("asset `{}` not found; fallback to {}", candidates[i], candidates[i + 1]);
    }
  }

  const std::string origin(config::kPageOrigin);
  if (!bytes) {
    // The path is the request's, percent-decoded: it may hold a line break.
    std::string message = "asset not found: " + text::escape_controls(path);
    spdlog::error("{}", message);
    return AssetResponse{500, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", origin}},
                         to_bytes(message)};
  }

  if (found_as->ends_with(".html")) {
    // Pages are served as text; no policy is configured, so the page goes
    // out as stored, apart from bytes that are not UTF-8.
    std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::string text = to_valid_utf8(raw);
    if (text != raw) *bytes = to_bytes(text);
  }

  std::string type(content_type(path, *bytes));
  return AssetResponse{200, {{"Content-Type", std::move(type)}, {"Access-Control-Allow-Origin", origin}},
                       std::move(*bytes)};
}

}  // namespace terranox_desktop_lib::assets
