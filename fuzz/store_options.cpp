// The store service's load arguments: any bytes as the JSON the page sends
// with "plugin:store|load". A path that passes stays inside the data folder
// and holds no control character; options that pass give a delay the timer
// can take and an object of defaults.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "services/common/args.h"
#include "services/store/store_service.h"
#include "text/utf8.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib;
using namespace terranox_desktop_lib::services;

namespace {

void check_path(const std::string& path) {
  if (check_store_path(path)) return;
  for (std::size_t at = 0; at < path.size();) {
    const auto point = text::decode_code_point(path, at);
    terranox_fuzz::check(point.has_value(), "an accepted store path is UTF-8");
    terranox_fuzz::check(point->value >= 0x20 && !(point->value >= 0x7F && point->value <= 0x9F),
                         "an accepted store path holds no control character");
    at += point->length;
  }
  const std::filesystem::path folder = "/data";
  const auto file = (folder / path).lexically_normal();
  const auto inside = file.lexically_relative(folder);
  terranox_fuzz::check(!inside.empty() && *inside.begin() != ".." && inside != ".",
                       "an accepted store path names a file inside the data folder");
  terranox_fuzz::check(file.has_filename() && file.filename() != ".",
                       "an accepted store path names one file, whatever the spelling");
}

void check_options(const nlohmann::json& options) {
  StoreOptions parsed;
  try {
    parsed = parse_store_options(options, "load");
  } catch (const ArgumentError&) {
    return;
  }
  if (parsed.autosave) {
    terranox_fuzz::check(parsed.autosave->count() >= 0 && *parsed.autosave <= kMaxAutosave,
                         "an accepted autoSave is a delay the timer takes");
  }
  terranox_fuzz::check(parsed.defaults.is_object(), "accepted defaults are an object");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto args = nlohmann::json::parse(terranox_fuzz::as_text(data, size), nullptr, false);
  if (args.is_discarded() || !args.is_object()) return 0;
  if (const auto path = args.find("path"); path != args.end() && path->is_string()) {
    check_path(path->get<std::string>());
  }
  if (const auto options = args.find("options"); options != args.end() && options->is_object()) {
    check_options(*options);
  }
  return 0;
}
