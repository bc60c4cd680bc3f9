#pragma once
// The core services: path, event, window, webview, app, resources, image
// and menu. They answer the few commands that need no desktop state and
// "Command <command> not found" for the rest.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/service.h"

namespace terranox_desktop_lib::services {

struct AppInfo {
  std::string name;        // package name, e.g. "Терранокс"
  std::string version;     // "0.1.2"
  std::string identifier;  // "ru.glenvarrow.terranox"
};

// A service made of named handlers, each answering on the calling thread.
class CommandTableService : public runtime::Service {
 public:
  using Handler = std::function<runtime::Reply(const runtime::Call&)>;
  CommandTableService(std::string name, std::map<std::string, Handler, std::less<>> handlers);

  std::string name() const override { return name_; }
  void invoke(runtime::Call call, runtime::Respond respond) override;

 private:
  std::string name_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// "path": basename, dirname, extname, join, normalize, is_absolute and
// resolve_directory (from the host's folders).
class PathService final : public runtime::Service {
 public:
  std::string name() const override { return "path"; }
  void setup(runtime::ServiceHost& host) override { host_ = &host; }
  void invoke(runtime::Call call, runtime::Respond respond) override;
  runtime::Reply handle(const runtime::Call& call) const;

 private:
  runtime::ServiceHost* host_ = nullptr;
};

// In set-up order: path, event, window, webview, app, resources, image, menu.
std::vector<std::shared_ptr<runtime::Service>> make_core_services(const AppInfo& app);

}  // namespace terranox_desktop_lib::services
