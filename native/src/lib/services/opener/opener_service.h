#pragma once
// The opener service "opener": hands files and links to the desktop's
// default applications, within the opener's scopes.

#include <string>
#include <vector>

#include "runtime/service.h"

namespace terranox_desktop_lib::services {

class OpenerService final : public runtime::Service {
 public:
  std::string name() const override { return "opener"; }
  void setup(runtime::ServiceHost& host) override { host_ = &host; }
  // open_path {path, with?}, open_url {url, with?},
  // reveal_item_in_dir {paths} or {path}; each answers null. The desktop
  // is reached on the main thread.
  void invoke(runtime::Call call, runtime::Respond respond) override;
  std::vector<std::string> init_scripts() const override;

 private:
  runtime::ServiceHost* host_ = nullptr;
};

// Hands clicked http:, https:, mailto: and tel: links meant for a new
// window to "plugin:opener|open_url".
const std::string& link_click_script();

}  // namespace terranox_desktop_lib::services
