// URL Pattern matching against the compiled permission tables: any text as
// the URL of "plugin:http|fetch" and of "plugin:opener|open_url". An allowed
// URL is one that parses, and what the scope hands on is allowed again.

#include <vector>

#include "acl/permission_tables.h"
#include "acl/url.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib::acl;

namespace {

struct Scopes {
  PermissionTables tables = build_permission_tables();
  std::vector<ResolvedCommand> fetch = admitted("plugin:http|fetch");
  std::vector<ResolvedCommand> open_url = admitted("plugin:opener|open_url");

  std::vector<ResolvedCommand> admitted(std::string_view key) const {
    auto admission = tables.check_access(key, "main", "main", CallOrigin{});
    auto* records = std::get_if<std::vector<ResolvedCommand>>(&admission);
    terranox_fuzz::check(records != nullptr, "the window is granted the command");
    return *records;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scopes scopes;
  const auto url = terranox_fuzz::as_text(data, size);
  const auto fetch = scopes.tables.check_fetch_url(scopes.fetch, url);
  if (fetch.allowed) {
    terranox_fuzz::check(parse_url(url).has_value(), "an allowed fetch URL parses");
    const auto again = scopes.tables.check_fetch_url(scopes.fetch, fetch.value);
    terranox_fuzz::check(again.allowed && again.value == fetch.value, "the URL a fetch goes to is allowed as it is");
  } else {
    terranox_fuzz::check(!fetch.refusal.empty(), "a refused fetch says why");
  }
  (void)scopes.tables.check_open_url(scopes.open_url, url, std::nullopt);
  return 0;
}
