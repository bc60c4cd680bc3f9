// Glob patterns: the first line is the pattern, the rest the text it is
// matched against, with each combination of options. A pattern matches the
// text it escapes.

#include "acl/glob.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib::acl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [pattern, text] = terranox_fuzz::split_line(terranox_fuzz::as_text(data, size));
  if (auto glob = Glob::compile(pattern)) {
    for (int flags = 0; flags < 8; ++flags) {
      (void)glob->matches(text, GlobOptions{(flags & 1) == 0, (flags & 2) != 0, (flags & 4) != 0});
    }
  }
  if (auto literal = Glob::compile(Glob::escape(text))) {
    terranox_fuzz::check(literal->matches(text, GlobOptions{}), "an escaped text matches itself");
  }
  if (auto prefixed = Glob::compile_with_literal_prefix(text, pattern)) (void)prefixed->matches(text, GlobOptions{});
  return 0;
}
