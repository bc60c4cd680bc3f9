#pragma once
// The dialog service "dialog": the save panel and message boxes, shown by
// the platform on the main thread.

#include <string>
#include <vector>

#include "runtime/service.h"

namespace terranox_desktop_lib::services {

class DialogService final : public runtime::Service {
 public:
  // `default_title` titles message boxes that bring no title of their own.
  explicit DialogService(std::string default_title);

  std::string name() const override { return "dialog"; }
  void setup(runtime::ServiceHost& host) override { host_ = &host; }
  // save {options: {title?, defaultPath?, filters?: [{name, extensions}]}}
  //   -> the chosen path, or null; the chosen file joins the file
  //   service's run-time scope.
  // message {message, title?, kind?: "info" | "warning" | "error"} -> null
  //   once the box is closed.
  // confirm: rejected; the desktop seam offers no question box.
  void invoke(runtime::Call call, runtime::Respond respond) override;
  std::vector<std::string> init_scripts() const override;

 private:
  // Moves `respond` away only once the arguments are read.
  void save(const runtime::Call& call, runtime::Respond& respond);
  void message(const runtime::Call& call, runtime::Respond& respond);

  std::string default_title_;
  runtime::ServiceHost* host_ = nullptr;
};

// Replaces alert() and confirm() with calls of this service.
const std::string& alert_confirm_script();

}  // namespace terranox_desktop_lib::services
