#pragma once
// The default application menu: the application's own menu, then File,
// Edit, View, Window and Help with the usual items.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace terranox_desktop_lib::platform::gtk {

struct MenuActions {
  std::function<void()> about;
  std::function<void()> quit;
  std::function<void()> close_window;
  std::function<void()> minimize;
  std::function<void()> reload;
  // One of WebKit's editing commands ("Copy", "Paste", ...).
  std::function<void(const char* command)> edit;
};

// The menu bar; accelerators go into `accelerators`.
GtkWidget* build_app_menu(const std::string& app_name, MenuActions actions, GtkAccelGroup* accelerators);

}  // namespace terranox_desktop_lib::platform::gtk
