// The WHATWG URL parser: any text, alone and against a base URL. A URL that
// parses serialises to a text that parses again to the same text.

#include "acl/url.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib::acl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = terranox_fuzz::as_text(data, size);
  if (auto url = parse_url(text)) {
    const std::string href = url->href();
    const auto again = parse_url(href);
    terranox_fuzz::check(again.has_value(), "a serialised URL parses again");
    terranox_fuzz::check(again->href() == href, "serialising a parsed URL is stable");
    (void)url->pathname();
    (void)url->search();
  }
  // The first line as the input, the rest as its base.
  const auto [input, base_text] = terranox_fuzz::split_line(text);
  if (auto base = parse_url(base_text)) {
    if (auto url = parse_url(input, &*base)) (void)url->href();
  }
  (void)parse_host(input, false);
  (void)parse_host(input, true);
  return 0;
}
