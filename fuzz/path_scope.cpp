// The path scopes against the compiled permission tables: any text as the
// path (or file: URL) of the file-system commands and of
// "plugin:opener|open_path". The text before the first NUL is the path, the
// text after it, when there is one, the base folder; every "@" stands for
// the root of a throw-away tree with a home, a temporary folder, links that
// lead out of them (through a ".." that climbs out of a missing part or a
// file, in chains, to hidden folders and to /etc) and files a dialog or a
// drop let in.
//
// Three properties: what is allowed lies inside the command's scope, where
// the system resolves the path fully the allowed path is that one, and
// nothing that holds a ".." once parsed (tabs and line feeds dropped from a
// file: URL, escapes decoded) is allowed.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acl/permission_tables.h"
#include "fuzz_input.h"
#include "text/ascii.h"
#include "text/percent.h"

using namespace terranox_desktop_lib;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kParent = "..";

// Where the system would take the path, links and all.
std::string real_path(const fs::path& path) {
  std::error_code ec;
  const fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal().string() : out.string();
}

// Where a path may lead: below one of `roots` through names that do not
// begin with "." (the patterns match no hidden name), or to one of the
// run-time scope's files, or anywhere below one of its folders.
struct Reach {
  std::vector<acl::ResolvedCommand> records;  // the admission of the command
  std::vector<std::string> roots;
  std::vector<std::string> files;
  std::vector<std::string> folders;

  static bool below(std::string_view path, std::string_view folder) {
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
  }

  bool admits(const std::string& value) const {
    if (value.empty() || value.front() != '/') return false;
    const std::string real = real_path(value);
    if (std::find(files.begin(), files.end(), real) != files.end()) return true;
    for (const auto& folder : folders) {
      if (below(real, folder)) return true;
    }
    for (const auto& root : roots) {
      if (!below(real, root)) continue;
      if (real.find("/.", root.size()) == std::string::npos) return true;
    }
    return false;
  }
};

class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "tx-fuzz-scope-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    const fs::path home = root_ / "home";
    for (const char* folder : {"Downloads", "Documents/a", "Desktop", ".config", ".local/share"}) {
      fs::create_directories(home / folder);
    }
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "outside");
    fs::create_directories(root_ / "dropped/inside");
    std::ofstream(home / "Downloads/existing.pdf") << "x";
    std::ofstream(root_ / "outside/secret") << "x";
    std::ofstream(root_ / "outside/chosen.pdf") << "x";
    fs::create_directory_symlink(root_ / "outside", home / "Downloads/link");
    fs::create_directory_symlink("..", home / "Downloads/up");
    fs::create_directory_symlink(home / "Downloads", home / "Documents/alias");
    fs::create_directory_symlink(root_ / "outside", root_ / "dropped/escape");
    fs::create_symlink(root_ / "outside/secret", root_ / "tmp/to-secret");
    for (const fs::path& folder : {home / "Downloads", root_ / "tmp"}) {
      std::ofstream(folder / "plain") << "x";
      fs::create_directories(folder / "sub");
      for (const auto& [name, target] : std::vector<std::pair<const char*, fs::path>>{
               {"trick", "nonexist/../esc"},
               {"esc", root_ / "outside"},
               {"trick3", "nonexist/../etclink"},
               {"etclink", "/etc"},
               {"through-file", "plain/../esc"},
               {"chain1", "chain2"},
               {"chain2", "sub/../chain3"},
               {"chain3", "nonexist/../to-hidden"},
               {"to-hidden", home / ".config"},
               {"inside", "sub/../sub"},
           }) {
        fs::create_symlink(target, folder / name);
      }
    }

    folders = paths::Folders::for_linux(
        [this](std::string_view name) -> std::optional<std::string> {
          if (name == "HOME") return (root_ / "home").string();
          if (name == "TMPDIR") return (root_ / "tmp").string();
          return std::nullopt;
        },
        "", "ru.glenvarrow.terranox");
    runtime.allow_file(root_ / "outside/chosen.pdf");
    runtime.allow_file(home / ".chosen");
    runtime.allow_folder(root_ / "dropped");

    const Reach run_time{{}, {}, {real_path(root_ / "outside/chosen.pdf"), real_path(home / ".chosen")},
                         {real_path(root_ / "dropped")}};
    std::vector<std::string> app;
    for (const auto& [variable, folder] : folders.all()) {
      if (variable.starts_with("$APP")) app.push_back(real_path(folder));
    }
    const std::vector<std::string> five = {real_path(home), real_path(root_ / "tmp")};
    // The global scope (the application's folders) applies to every file
    // command; writing and reading whole files add the five folders.
    auto with_run_time = [&](std::string_view key, std::vector<std::string> roots) {
      roots.insert(roots.end(), app.begin(), app.end());
      return Reach{admitted(key), std::move(roots), run_time.files, run_time.folders};
    };
    fs_commands = {
        with_run_time("plugin:fs|write_file", five),
        with_run_time("plugin:fs|write_text_file", five),
        with_run_time("plugin:fs|read_file", five),
        with_run_time("plugin:fs|mkdir", {}),
    };
    open_path = Reach{admitted("plugin:opener|open_path"), five, {}, {}};
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string expand(std::string_view text) const {
    std::string out;
    for (char c : text) {
      if (c == '@') {
        out += root_.string();
      } else {
        out += c;
      }
    }
    return out;
  }

  std::vector<acl::ResolvedCommand> admitted(std::string_view key) const {
    auto admission = tables.check_access(key, "main", "main", acl::CallOrigin{});
    auto* records = std::get_if<std::vector<acl::ResolvedCommand>>(&admission);
    terranox_fuzz::check(records != nullptr, "the window is granted the command");
    return *records;
  }

  acl::PermissionTables tables = acl::build_permission_tables();
  paths::Folders folders;
  acl::RuntimeFileScope runtime;
  std::vector<Reach> fs_commands;
  Reach open_path;

 private:
  fs::path root_;
};

// Whether a "/"-separated component of `path` is "..".
bool has_parent(std::string_view path, bool decoded = false) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if ((decoded ? text::percent_decode(component) : std::string(component)) == kParent) return true;
    start = end + 1;
  }
  return false;
}

// The same for a path argument of the file-system commands. A file: URL is
// read as its parser reads it: tabs and line feeds dropped, "\" a
// separator, the path ending at "?" or "#", each segment's escapes decoded.
bool argument_has_parent(std::string_view argument) {
  if (argument.size() < 5 || text::ascii_lower(argument.substr(0, 5)) != "file:") return has_parent(argument);
  std::string path;
  for (char c : argument.substr(5)) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '?' || c == '#') break;
    path += c == '\\' ? '/' : c;
  }
  return has_parent(path, true);
}

// A plain path that the system resolves to the end is allowed as the path
// it resolves to, never as another.
void check_resolved_as_the_system_does(const std::string& path, const std::string& allowed) {
  if (path.empty() || path.front() != '/') return;
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (!ec) terranox_fuzz::check(real.string() == allowed, "an allowed path is the one the system resolves");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sandbox sandbox;
  const auto input = terranox_fuzz::as_text(data, size);
  const auto nul = input.find('\0');
  const std::string path = sandbox.expand(input.substr(0, nul));
  std::optional<std::string> base;
  if (nul != std::string_view::npos) base = sandbox.expand(input.substr(nul + 1));

  const bool traverses = argument_has_parent(path) || (base && has_parent(*base));
  for (const auto& reach : sandbox.fs_commands) {
    const auto decision = sandbox.tables.check_fs_path(reach.records, sandbox.runtime, sandbox.folders, path,
                                                       base ? std::optional<std::string_view>(*base) : std::nullopt);
    if (!decision.allowed) {
      terranox_fuzz::check(!decision.refusal.empty(), "a refused path says why");
      continue;
    }
    terranox_fuzz::check(!traverses, "no path that holds a \"..\" is allowed");
    terranox_fuzz::check(reach.admits(decision.value), "nothing outside the scopes is allowed");
    if (!base) check_resolved_as_the_system_does(path, decision.value);
  }
  const auto opened =
      sandbox.tables.check_open_path(sandbox.open_path.records, sandbox.folders, path, std::nullopt);
  if (opened.allowed) {
    terranox_fuzz::check(!has_parent(path), "no path that holds a \"..\" is opened");
    terranox_fuzz::check(sandbox.open_path.admits(opened.value), "nothing outside the opener's scope is opened");
    check_resolved_as_the_system_does(path, opened.value);
  } else {
    terranox_fuzz::check(!opened.refusal.empty(), "a refused path says why");
  }
  return 0;
}
