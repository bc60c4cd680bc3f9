// The store's JSON: any bytes as the content of a store file. A file that
// loads is written in the store's form, which loads back to the same value
// and is written the same way again.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "services/store/json_format.h"
#include "services/store/store.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib::services;

namespace {

std::filesystem::path scratch_file() {
  const auto folder = std::filesystem::temp_directory_path() / ("terranox-fuzz-store-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder / "settings.json";
}

void write_file(const std::filesystem::path& file, std::string_view text) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  terranox_fuzz::check(out != nullptr, "the scratch file opens");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = scratch_file();
  write_file(file, terranox_fuzz::as_text(data, size));
  const auto content = read_store_file(file);
  if (!content) return 0;
  terranox_fuzz::check(content->is_object(), "a store file holds an object");
  const std::string written = format_store_json(*content);
  write_file(file, written);
  const auto again = read_store_file(file);
  terranox_fuzz::check(again.has_value(), "a written store file loads");
  terranox_fuzz::check(*again == *content, "a written store file loads to the same value");
  terranox_fuzz::check(format_store_json(*again) == written, "a store file is written the same way twice");
  return 0;
}
