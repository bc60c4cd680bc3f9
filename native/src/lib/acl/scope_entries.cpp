/*
 * Converts raw JSON scope entries into typed patterns for the HTTP, file-system and opener
 * services, throwing std::invalid_argument at the first entry that fails. HTTP entries become URL
 * patterns with open query, fragment and bare path. File-system entries become path patterns, and
 * those whose folder is unknown are dropped. Opener entries become a URL glob or a path pattern,
 * paired with a ProgramRule read from "app". Allow and deny lists are converted independently,
 * each keeping its order.
 */
#include "acl/scope_entries.h"

#include <stdexcept>

namespace terranox_desktop_lib::acl {
namespace {

// The returned reference points into entry and stays valid only while entry lives. A non-object,
// an absent member or a non-string member all throw.
const std::string& member_text(const nlohmann::json& entry, const char* member) {
  if (!entry.is_object() || !entry.contains(member) || !entry.at(member).is_string()) {
    throw std::invalid_argument(std::string("expected an object with a text member \"") + member +
                                "\", got " + entry.dump());
  }
  return entry.at(member).get_ref<const std::string&>();
}

// Accepts either a bare string or an object {"url": ...}.
UrlPattern http_pattern(const nlohmann::json& entry) {
  const std::string& text =
      entry.is_string() ? entry.get_ref<const std::string&>() : member_text(entry, "url");
  std::string error;
  auto pattern = http_scope_pattern(text, &error);
  if (!pattern) throw std::invalid_argument("invalid URL pattern " + text + ": " + error);
  return std::move(*pattern);
}

// A pattern whose folder is unknown on this system matches nothing.
std::optional<PathPattern> path_pattern(const std::string& text, const paths::Folders& folders) {
  // compile reports an unknown folder by returning nothing with error left empty, so only a
  // non-empty error counts as a syntax fault.
  std::string error;
  auto pattern = PathPattern::compile(text, folders, &error);
  if (!pattern && !error.empty()) {
    throw std::invalid_argument("invalid path pattern " + text + ": " + error);
  }
  return pattern;
}

std::vector<PathPattern> fs_patterns(const std::vector<nlohmann::json>& entries,
                                     const paths::Folders& folders) {
  std::vector<PathPattern> out;
  for (const auto& e : entries) {
    const std::string& text =
        e.is_string() ? e.get_ref<const std::string&>() : member_text(e, "path");
    if (auto p = path_pattern(text, folders)) out.push_back(std::move(*p));
  }
  return out;
}

ProgramRule program_rule(const nlohmann::json& entry) {
  ProgramRule rule;
  // Without "app" the rule stays default_only, admitting only calls that name no program; true
  // gives any, false default_only, a string a named program.
  if (!entry.contains("app")) return rule;
  const auto& app = entry.at("app");
  if (app.is_boolean()) {
    rule.kind = app.get<bool>() ? ProgramRule::Kind::any : ProgramRule::Kind::default_only;
  } else if (app.is_string()) {
    rule.kind = ProgramRule::Kind::named;
    rule.name = app.get<std::string>();
  } else {
    throw std::invalid_argument("\"app\" must be a boolean or a program name, got " + app.dump());
  }
  return rule;
}

std::vector<OpenerEntry> opener_entries(const std::vector<nlohmann::json>& entries,
                                        const paths::Folders& folders) {
  std::vector<OpenerEntry> out;
  for (const auto& e : entries) {
    // "url" is checked first, so an object holding both members becomes a URL glob and its "path"
    // is ignored.
    if (e.is_object() && e.contains("url")) {
      const std::string& text = member_text(e, "url");
      std::string error;
      auto glob = Glob::compile(text, &error);
      if (!glob) throw std::invalid_argument("invalid URL glob " + text + ": " + error);
      out.push_back({std::move(*glob), program_rule(e)});
    } else if (e.is_object() && e.contains("path")) {
      if (auto p = path_pattern(member_text(e, "path"), folders)) {
        out.push_back({std::move(*p), program_rule(e)});
      }
    } else {
      throw std::invalid_argument("expected an object with \"url\" or \"path\", got " + e.dump());
    }
  }
  return out;
}

}  // namespace

bool ProgramRule::admits(const std::optional<std::string_view>& program) const {
  switch (kind) {
    case Kind::any:
      return true;
    case Kind::default_only:
      return !program.has_value();
    case Kind::named:
      // The program must be given and equal the stored name exactly, byte for byte.
      return program.has_value() && *program == name;
  }
  // Reached only if kind holds a value outside the enumerators.
  return false;
}

std::optional<UrlPattern> http_scope_pattern(std::string_view text, std::string* error) {
  auto init = UrlPattern::parse_constructor_string(text, std::nullopt, error);
  if (!init) return std::nullopt;
  auto open_up = [](std::optional<std::string>& part, bool slash_too) {
    if (!part || part->empty() || (slash_too && *part == "/")) part = "*";
  };
  open_up((*init)[UrlComponent::search], false);
  open_up((*init)[UrlComponent::hash], false);
  open_up((*init)[UrlComponent::pathname], true);
  return UrlPattern::from_init(*init, {}, error);
}

HttpEntries convert_http_entries(const std::vector<nlohmann::json>& allow,
                                 const std::vector<nlohmann::json>& deny) {
  HttpEntries out;
  for (const auto& e : allow) out.allow.push_back(http_pattern(e));
  for (const auto& e : deny) out.deny.push_back(http_pattern(e));
  return out;
}

FsEntries convert_fs_entries(const std::vector<nlohmann::json>& allow,
                             const std::vector<nlohmann::json>& deny,
                             const paths::Folders& folders) {
  return {fs_patterns(allow, folders), fs_patterns(deny, folders)};
}

OpenerEntries convert_opener_entries(const std::vector<nlohmann::json>& allow,
                                     const std::vector<nlohmann::json>& deny,
                                     const paths::Folders& folders) {
  return {opener_entries(allow, folders), opener_entries(deny, folders)};
}

}  // namespace terranox_desktop_lib::acl
