#pragma once
// The start-up sequence behind run(), with the hooks the test host uses.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/main_window.h"
#include "platform/platform.h"

namespace terranox_desktop_lib::app {

struct RunningApp {
  platform::gtk::MainWindow& window;
  // Ends the event loop; the exit handlers run, then the process exits 0.
  std::function<void()> quit;
  // What a drop of these paths onto the window does.
  std::function<void(std::vector<std::filesystem::path>)> drop;
};

struct LaunchOptions {
  // Answers the dialogs in place of the native ones.
  platform::Dialogs* dialogs = nullptr;
  // Called once the window "main" is open and loading its page.
  std::function<void(RunningApp&)> opened;
  // Told, on the main thread, of each bridge call whose body is about to be
  // read, by its command key.
  std::function<void(const std::string& command_key)> bridge_body_read;
};

[[noreturn]] void launch(LaunchOptions options);

}  // namespace terranox_desktop_lib::app
