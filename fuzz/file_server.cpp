// The embedded-file server: the first line is the request URL (also tried
// under the page origin), the rest the bytes of every file it may find.

#include <map>
#include <string>

#include "assets/file_server.h"
#include "config/page_origin.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib;

namespace {

// A page of a few files, each holding the fuzzer's bytes.
class FuzzedFiles final : public assets::AssetProvider {
 public:
  explicit FuzzedFiles(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  void setup() override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (path.starts_with('/')) path.remove_prefix(1);
    for (const char* name : {"index.html", "guide.html", "guide/index.html", "assets/app.js", "assets/app.css",
                             "icons/logo.svg", "data.json", "no-extension"}) {
      if (path == name) return bytes_;
    }
    return std::nullopt;
  }
  std::span<const assets::EmbeddedFile> list() const override { return {}; }
  std::vector<assets::CspHash> script_hashes(std::string_view) const override { return {}; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [url, bytes] = terranox_fuzz::split_line(terranox_fuzz::as_text(data, size));
  const FuzzedFiles files(bytes);
  for (const std::string& request : {std::string(url), std::string(config::kPageOrigin) + "/" + std::string(url)}) {
    const auto answer = assets::serve_embedded_file(files, request);
    terranox_fuzz::check(answer.status == 200, "every request falls back to the page");
    terranox_fuzz::check(answer.header("Content-Type") != nullptr, "every answer has a content type");
  }
  return 0;
}
