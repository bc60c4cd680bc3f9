/*
 * Holds the resolved command and scope tables and answers two questions: whether a command may run
 * from a given window, web view and origin, and whether a URL or path argument lies within the
 * scopes named by the records that admitted it. check_access returns those admitting records, and
 * each scope check passes them to gather. gather collects the service's global scope and every
 * named command scope. Deny entries from all of them are tested before any allow entry. Converted
 * entries are cached per scope under one mutex, and folder-dependent entries are rebuilt when the
 * folder map differs from the one they were built with.
 */
#include "acl/permission_tables.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <variant>

#include "acl/glob.h"
#include "acl/path_scope.h"
#include "acl/scope_entries.h"
#include "acl/url.h"
#include "acl/url_pattern.h"
#include "text/ascii.h"
#include "text/percent.h"

namespace terranox_desktop_lib::acl {
namespace {

namespace fs = std::filesystem;
using FolderMap = std::map<std::string, fs::path, std::less<>>;

// One slot per scope: its entries in each service's entry type, converted
// the first time that service needs them. Path entries depend on the
// folders they were resolved against.
struct CacheSlot {
  // Converted HTTP entries; null until the 'http' service first gathers this scope.
  std::shared_ptr<const HttpEntries> http;
  std::shared_ptr<const FsEntries> fs;
  // The folder map the fs entries were converted against, compared on each gather.
  FolderMap fs_folders;
  std::shared_ptr<const OpenerEntries> opener;
  FolderMap opener_folders;

  // A slot counts as filled once any service has converted its entries.
  bool filled() const { return http || fs || opener; }
};

// Either the gathered entries, global scope first, or the text of a conversion failure.
template <class Entries>
using Gathered = std::variant<std::vector<std::shared_ptr<const Entries>>, std::string>;

}  // namespace

struct PermissionTables::Impl {
  Catalogue catalogue;
  ResolvedTables tables;
  mutable std::mutex mutex;  // guards the tables and both caches
  // Keyed by command scope id; the constructor creates a slot for each id in the table.
  mutable std::map<std::uint64_t, CacheSlot> scope_cache;
  // Keyed by the global scope's key and created on first use through operator[].
  mutable std::map<std::string, CacheSlot, std::less<>> global_cache;

  // The entries of the global scope of `manifest_key` and of the command
  // scopes the admitting records name, or the conversion failure text.
  template <class Entries, class Convert>
  Gathered<Entries> gather(const std::vector<ResolvedCommand>& admitted,
                           std::string_view manifest_key,
                           std::shared_ptr<const Entries> CacheSlot::*member,
                           FolderMap CacheSlot::*folders_member, const FolderMap* folders,
                           Convert convert) const {
    // Lookups and cache writes happen under one lock, so two threads never convert into the same
    // slot at once. Returned shared pointers keep their entries alive even if a later call
    // replaces the slot's pointer.
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<const Entries>> out;
    auto fill = [&](CacheSlot& slot, const ScopeEntries& scope) {
      auto& cached = slot.*member;
      // Reconverts when nothing is cached or, for folder-dependent entries, when the current
      // folder map differs from the stored one; URL-only services pass a null folders_member and
      // convert each slot once.
      if (!cached || (folders_member && slot.*folders_member != *folders)) {
        cached = std::make_shared<const Entries>(convert(scope));
        if (folders_member) slot.*folders_member = *folders;
      }
      out.push_back(cached);
    };
    try {
      if (auto g = tables.global_scopes.find(manifest_key); g != tables.global_scopes.end()) {
        // Callers test every gathered deny before any allow, so the global scope coming first does
        // not change a decision.
        fill(global_cache[g->first], g->second);
      }
      for (const auto& record : admitted) {
        // A record without a scope id, or with an id missing from the table, adds nothing.
        if (!record.scope_id) continue;
        const auto scope = tables.command_scopes.find(*record.scope_id);
        if (scope == tables.command_scopes.end()) continue;
        fill(scope_cache[*record.scope_id], scope->second);
      }
    } catch (const std::invalid_argument& e) {
      return "error deserializing scope: " + std::string(e.what());
    }
    return out;
  }
};

PermissionTables::PermissionTables(Catalogue catalogue, ResolvedTables tables)
    : impl_(std::make_unique<Impl>()) {
  impl_->catalogue = std::move(catalogue);
  impl_->tables = std::move(tables);
  // operator[] creates an empty slot per known scope id; gather only uses ids found in
  // command_scopes, so scope_cache_slots stays equal to the table size.
  for (const auto& [id, scope] : impl_->tables.command_scopes) impl_->scope_cache[id];
}
PermissionTables::PermissionTables(PermissionTables&&) noexcept = default;
PermissionTables& PermissionTables::operator=(PermissionTables&&) noexcept = default;
PermissionTables::~PermissionTables() = default;

const Catalogue& PermissionTables::catalogue() const { return impl_->catalogue; }
const CommandTable& PermissionTables::allowed_commands() const { return impl_->tables.allowed; }
const CommandTable& PermissionTables::denied_commands() const { return impl_->tables.denied; }
const CommandScopeTable& PermissionTables::command_scopes() const {
  return impl_->tables.command_scopes;
}
const GlobalScopeTable& PermissionTables::global_scopes() const {
  return impl_->tables.global_scopes;
}
std::size_t PermissionTables::scope_cache_slots() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->scope_cache.size();
}

// Counts the pre-created slots that a service has converted so far.
std::size_t PermissionTables::filled_scope_cache_slots() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->scope_cache.begin(),
                                                impl_->scope_cache.end(),
                                                [](const auto& kv) { return kv.second.filled(); }));
}

namespace {

// Window and web-view labels: whole label, case-sensitive glob.
bool label_matches(const std::string& pattern, std::string_view label) {
  // Compiled on every call; a malformed pattern matches no label. Default options are
  // case-sensitive and let '*' cross '/'.
  const auto glob = Glob::compile(pattern);
  return glob && glob->matches(label, GlobOptions{});
}

// Local records admit only local calls. Remote records need a non-local origin whose page URL
// parses and passes the record's URL pattern; if either fails to parse, the record does not admit.
bool context_matches(const ExecutionContext& context, const CallOrigin& origin) {
  if (context.kind == ExecutionContext::Kind::local) return origin.local;
  if (origin.local) return false;
  const auto pattern = UrlPattern::from_constructor_string(context.url_pattern);
  const auto url = parse_url(origin.page_url);
  return pattern && url && pattern->test(*url);
}

// Keeps records whose context fits and whose web-view or window patterns match; either label alone
// is enough.
std::vector<ResolvedCommand> admitting(const std::vector<ResolvedCommand>& records,
                                       std::string_view window, std::string_view webview,
                                       const CallOrigin& origin) {
  std::vector<ResolvedCommand> out;
  for (const auto& r : records) {
    if (!context_matches(r.context, origin)) continue;
    const bool by_webview = std::any_of(r.webviews.begin(), r.webviews.end(),
                                        [&](const auto& p) { return label_matches(p, webview); });
    const bool by_window = std::any_of(r.windows.begin(), r.windows.end(),
                                       [&](const auto& p) { return label_matches(p, window); });
    if (by_webview || by_window) out.push_back(r);
  }
  return out;
}

}  // namespace

// Deny wins: a single admitting denied record refuses even when allowed records also admit. An
// unknown key is refused, and otherwise the admitting allowed records, copied, are the result
// passed on to the scope checks.
Admission PermissionTables::check_access(std::string_view key, std::string_view window_label,
                                         std::string_view webview_label,
                                         const CallOrigin& origin) const {
  std::lock_guard lock(impl_->mutex);
  const auto refusal = [&] { return "Command " + std::string(key) + " not allowed by ACL"; };
  if (auto denied = impl_->tables.denied.find(key); denied != impl_->tables.denied.end()) {
    if (!admitting(denied->second, window_label, webview_label, origin).empty()) return refusal();
  }
  const auto allowed = impl_->tables.allowed.find(key);
  if (allowed == impl_->tables.allowed.end()) return refusal();
  auto records = admitting(allowed->second, window_label, webview_label, origin);
  if (records.empty()) return refusal();
  return records;
}

namespace {

// Fields in order: whether allowed, the value handed back, and the refusal text.
ScopeDecision allowed(std::string value) { return {true, std::move(value), {}}; }
ScopeDecision refused(std::string text) { return {false, {}, std::move(text)}; }

// E.g. 'Not allowed to open path /x' becomes 'Not allowed to open path /x with prog' when a
// program is given.
std::string with_program(std::string text, std::optional<std::string_view> program) {
  if (program) text.append(" with ").append(*program);
  return text;
}

// A path argument: a plain path or a file: URL, which is read once; the
// parser tells whether it folded a ".." away.
std::optional<std::string> path_of(std::string_view path_or_url, bool& folded_parent) {
  folded_parent = false;
  // Only a case-insensitive 'file:' prefix is read as a URL; the result is its percent-decoded
  // pathname, and any non-empty host is refused.
  if (path_or_url.size() >= 5) {
    if (text::ascii_lower(path_or_url.substr(0, 5)) == "file:") {
      const auto url = parse_url(path_or_url, nullptr, folded_parent);
      if (!url || url->scheme != "file" || url->hostname() != "") return std::nullopt;
      return text::percent_decode(url->pathname());
    }
  }
  return std::string(path_or_url);
}

// Passed where entries do not depend on folders; gather dereferences it only when folders_member
// is set.
const FolderMap* no_folders = nullptr;

// "..", also percent-encoded or behind "\\", as one segment of the text.
bool has_encoded_parent_component(std::string_view text) {
  // Backslashes count as separators, so 'a\..\b' is checked as 'a/../b'.
  std::string normalised;
  for (char c : text) normalised += c == '\\' ? '/' : c;
  std::size_t start = 0;
  while (start <= normalised.size()) {
    std::size_t end = normalised.find_first_of("/?#", start);
    if (end == std::string::npos) end = normalised.size();
    // Each segment is percent-decoded before the comparison, so '%2e%2e' and '.%2E' both count as
    // '..'.
    if (text::percent_decode(std::string_view(normalised).substr(start, end - start)) == "..")
      return true;
    // Stops at the first '?' or '#': the segment before it is still checked, later ones are not.
    if (end < normalised.size() && normalised[end] != '/') break;
    start = end + 1;
  }
  return false;
}

}  // namespace

ScopeDecision PermissionTables::check_fetch_url(const std::vector<ResolvedCommand>& admitted,
                                                std::string_view url) const {
  const auto parsed = parse_url(url);
  // Refusal texts show the normalised href when the URL parses, otherwise the raw text.
  const std::string shown = parsed ? parsed->href() : std::string(url);
  const auto refusal = [&] { return refused("url not allowed on the configured scope: " + shown); };
  if (!parsed) return refusal();
  // A data: URL is answered from its own text; nothing leaves the machine.
  if (parsed->scheme == "data") return allowed(shown);
  // Other schemes are refused before any scope entries are converted.
  if (parsed->scheme != "http" && parsed->scheme != "https") return refusal();

  // HTTP entries do not depend on folders, so each slot is converted at most once.
  auto gathered = impl_->gather<HttpEntries>(
      admitted, "http", &CacheSlot::http, nullptr, no_folders,
      [](const ScopeEntries& s) { return convert_http_entries(s.allow, s.deny); });
  if (auto* error = std::get_if<std::string>(&gathered)) return refused(*error);
  const auto& scopes = std::get<0>(gathered);
  for (const auto& scope : scopes) {
    // Every deny of every scope is tested before any allow, so a deny in one scope overrides an
    // allow in another.
    for (const auto& p : scope->deny) {
      if (p.test(*parsed)) return refusal();
    }
  }
  for (const auto& scope : scopes) {
    for (const auto& p : scope->allow) {
      if (p.test(*parsed)) return allowed(shown);
    }
  }
  return refusal();
}

ScopeDecision PermissionTables::check_fs_path(const std::vector<ResolvedCommand>& admitted,
                                              const RuntimeFileScope& runtime,
                                              const paths::Folders& folders,
                                              std::string_view path_or_file_url,
                                              std::optional<std::string_view> base_dir) const {
  // No longer path reaches the system; refused before any work that grows
  // with it. A file: URL may spell each byte of its path as "%XX".
  if (path_or_file_url.size() > 3 * kMaxPathBytes + 8) return refused(path_too_long(path_or_file_url.size()));
  // Set by path_of when the file: URL parser removed a '..' segment.
  bool folded_parent = false;
  const auto path_text = path_of(path_or_file_url, folded_parent);
  if (!path_text) return refused("forbidden path: " + std::string(path_or_file_url));
  // A file: URL folds its ".." away while parsing, also one that a tab or a
  // line feed splits, which the text as sent does not show.
  if (folded_parent || has_parent_component(*path_text) || has_encoded_parent_component(path_or_file_url) ||
      (base_dir && has_parent_component(*base_dir))) {
    return refused("cannot traverse directory, rewrite the path without the use of `../`");
  }
  fs::path requested(*path_text);
  // A relative path is joined to base_dir when one is given; otherwise it stays relative and
  // prepare_path refuses it.
  if (requested.is_relative() && base_dir) requested = fs::path(*base_dir) / requested;
  // Checked again because joining base_dir adds bytes beyond what the first length check covered.
  if (requested.native().size() > kMaxPathBytes) return refused(path_too_long(requested.native().size()));
  const auto refusal = [&] { return refused("forbidden path: " + requested.string()); };
  // Matching uses the resolved path, so a link inside an allowed folder is judged by the place it
  // points to.
  const auto prepared = prepare_path(requested);
  if (!prepared) return refusal();

  // Entries are built against the current folder map and rebuilt when it differs from the map
  // cached in the slot.
  auto gathered = impl_->gather<FsEntries>(
      admitted, "fs", &CacheSlot::fs, &CacheSlot::fs_folders, &folders.all(),
      [&](const ScopeEntries& s) { return convert_fs_entries(s.allow, s.deny, folders); });
  if (auto* error = std::get_if<std::string>(&gathered)) return refused(*error);
  const auto& scopes = std::get<0>(gathered);
  for (const auto& scope : scopes) {
    for (const auto& p : scope->deny) {
      if (p.matches(*prepared)) return refusal();
    }
  }
  for (const auto& scope : scopes) {
    for (const auto& p : scope->allow) {
      // The value handed back is the prepared path, not the text as sent.
      if (p.matches(*prepared)) return allowed(prepared->string());
    }
  }
  // Runtime grants are consulted only when no scope entry denied or allowed, so they cannot
  // override a scope deny.
  if (runtime.allows(*prepared)) return allowed(prepared->string());
  return refusal();
}

ScopeDecision PermissionTables::check_open_path(const std::vector<ResolvedCommand>& admitted,
                                                const paths::Folders& folders,
                                                std::string_view path,
                                                std::optional<std::string_view> program) const {
  const auto refusal = [&] {
    return refused(with_program("Not allowed to open path " + std::string(path), program));
  };
  // Unlike check_fs_path, the path is taken as plain text with no file: URL form, and a relative
  // path is refused by prepare_path.
  if (path.size() > kMaxPathBytes) return refused(path_too_long(path.size()));
  if (has_parent_component(path)) return refusal();
  const auto prepared = prepare_path(fs::path(path));
  if (!prepared) return refusal();
  auto gathered = impl_->gather<OpenerEntries>(
      admitted, "opener", &CacheSlot::opener, &CacheSlot::opener_folders, &folders.all(),
      [&](const ScopeEntries& s) { return convert_opener_entries(s.allow, s.deny, folders); });
  if (auto* error = std::get_if<std::string>(&gathered)) return refused(*error);
  const auto& scopes = std::get<0>(gathered);
  // Only path-pattern entries can hit here; URL glob entries never match a path.
  auto hits = [&](const OpenerEntry& e) {
    const auto* p = std::get_if<PathPattern>(&e.pattern);
    return p && p->matches(*prepared);
  };
  for (const auto& scope : scopes) {
    for (const auto& e : scope->deny) {
      if (hits(e)) return refusal();
    }
  }
  for (const auto& scope : scopes) {
    for (const auto& e : scope->allow) {
      // An allow needs both the path and the program: admits decides for the requested program,
      // which may be absent.
      if (hits(e) && e.program.admits(program)) return allowed(prepared->string());
    }
  }
  return refusal();
}

ScopeDecision PermissionTables::check_open_url(const std::vector<ResolvedCommand>& admitted,
                                               std::string_view url,
                                               std::optional<std::string_view> program) const {
  const auto refusal = [&] {
    return refused(with_program("Not allowed to open url " + std::string(url), program));
  };
  // URL entries do not depend on folders, so any converted slot serves;
  // path entries are not used here.
  static const paths::Folders kNoFolders;
  // kNoFolders is used only when a slot has not been converted yet; path entries built from it are
  // never read here.
  auto gathered = impl_->gather<OpenerEntries>(
      admitted, "opener", &CacheSlot::opener, nullptr, no_folders,
      [&](const ScopeEntries& s) { return convert_opener_entries(s.allow, s.deny, kNoFolders); });
  if (auto* error = std::get_if<std::string>(&gathered)) return refused(*error);
  const auto& scopes = std::get<0>(gathered);
  const GlobOptions whole_text;  // case-sensitive, "*" also matches "/"
  auto hits = [&](const OpenerEntry& e) {
    const auto* g = std::get_if<Glob>(&e.pattern);
    // The raw URL text is matched, not a parsed or normalised form, so patterns must spell the URL
    // as it is sent.
    return g && g->matches(url, whole_text);
  };
  for (const auto& scope : scopes) {
    for (const auto& e : scope->deny) {
      if (hits(e)) return refusal();
    }
  }
  for (const auto& scope : scopes) {
    for (const auto& e : scope->allow) {
      // On success the URL is handed back exactly as given.
      if (hits(e) && e.program.admits(program)) return allowed(std::string(url));
    }
  }
  return refusal();
}

// Parses the embedded capability text (nlohmann::json::parse throws on malformed input) and always
// resolves it for TargetPlatform::macos.
PermissionTables build_permission_tables() {
  auto catalogue = build_catalogue();
  const auto capability = parse_capability(nlohmann::json::parse(embedded_capability_text()));
  auto tables = resolve_capability(catalogue, capability, TargetPlatform::macos);
  return PermissionTables(std::move(catalogue), std::move(tables));
}

}  // namespace terranox_desktop_lib::acl
