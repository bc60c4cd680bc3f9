#pragma once
// The file-system service "fs": whole-file writes and reads, folders, and
// the run-time scope of files dropped onto the window. Every path passes
// the host's path scope first.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/leftover_cleanup.h"
#include "runtime/service.h"

namespace terranox_desktop_lib::services {

class FsService final : public runtime::Service {
 public:
  std::string name() const override { return "fs"; }
  void setup(runtime::ServiceHost& host) override { host_ = &host; }
  // write_file, write_text_file: raw body, headers `path` (percent-encoded)
  //   and `options` (JSON; only `baseDir`); create or replace, atomically.
  // read_file {path, options?} -> bytes; read_text_file -> text;
  // mkdir {path, options?: {recursive?}}; exists -> bool;
  // read_dir -> [{name, isDirectory, isFile, isSymlink}].
  void invoke(runtime::Call call, runtime::Respond respond) override;

  // The command's answer on the calling thread (invoke runs it on a worker).
  runtime::Reply handle(const runtime::Call& call) const;

  // The window got a drop: regular files join the run-time scope as files,
  // anything else (folders, unreadable kinds) as folders.
  void allow_dropped(const std::vector<std::filesystem::path>& dropped) const;

 private:
  struct Target {
    std::filesystem::path path;  // as checked: no link along it
    std::string shown;           // the path in failure texts
  };
  // Resolves the base folder option and applies the scope; throws the
  // refusal text, which handle() makes the call's answer.
  Target checked(const runtime::Call& call, const std::string& path, const nlohmann::json& options) const;
  runtime::Reply write(const runtime::Call& call) const;
  runtime::Reply read(const runtime::Call& call, bool as_text) const;
  runtime::Reply make_folder(const runtime::Call& call) const;
  runtime::Reply exists(const runtime::Call& call) const;
  runtime::Reply read_dir(const runtime::Call& call) const;

  runtime::ServiceHost* host_ = nullptr;
  // Which targets' leftovers from a killed earlier run are gone already;
  // written to by the const commands, and locked inside.
  mutable files::LeftoverCleanup leftovers_;
};

void allow_dropped_paths(runtime::Scopes& scopes, const std::vector<std::filesystem::path>& dropped);

}  // namespace terranox_desktop_lib::services
