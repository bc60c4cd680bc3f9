// The ".cookies" loader: any text as the file's content. Whatever loads
// writes a text that loads to the same jar.

#include "http/cookie_jar.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Seconds now{std::chrono::seconds(1'700'000'000)};
  CookieJar jar([now] { return now; });
  if (!jar.load_file_text(terranox_fuzz::as_text(data, size))) {
    terranox_fuzz::check(jar.cookies().empty(), "a text that is not a jar leaves the jar empty");
    return 0;
  }
  const std::string file = jar.to_file_text();
  CookieJar again([now] { return now; });
  terranox_fuzz::check(again.load_file_text(file), "a jar's own file text loads");
  terranox_fuzz::check(again.to_file_text() == file, "a loaded jar writes the same text");
  (void)jar.cookie_header(CookieUrl{true, "api.example.ru", "/"});
  return 0;
}
