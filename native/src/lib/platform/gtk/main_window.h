#pragma once
// A configured window with its menu bar and web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/default_icon.h"
#include "config/window_config.h"

namespace terranox_desktop_lib::platform::gtk {

struct WindowHooks {
  // The user asked to quit (menu, or the window was closed).
  std::function<void()> quit;
  // Files or folders dropped onto the window.
  std::function<void(std::vector<std::filesystem::path>)> dropped;
};

// The page address a window configuration points at.
std::string window_start_url(const config::WindowConfig& window);

void set_default_icon(const config::IconImage& icon);

class MainWindow {
 public:
  // `scripts` run in the top frame of every page load, in this order,
  // before the page's own scripts. The menu bar goes on top of the page,
  // its accelerators into the window.
  MainWindow(WebKitWebContext* context, const config::WindowConfig& config, const std::vector<std::string>& scripts,
             GtkWidget* menu_bar, GtkAccelGroup* accelerators, WindowHooks hooks);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  const std::string& label() const { return label_; }

  // Shows the window and loads its page.
  void open();

  // Runs a script in the page's top frame, not waiting for it; nothing
  // happens while no page that can take it is shown.
  void run_script(const std::string& source);

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);

  void apply_geometry(const config::WindowConfig& config, int menu_height);
  void commit_drop();

  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::string label_;
  std::string start_url_;
  bool visible_ = true;
  bool focus_ = true;
  WindowHooks hooks_;
  // A drag's files arrive before or after its drop; keep them per drag.
  GdkDragContext* drag_ = nullptr;
  std::vector<std::filesystem::path> drag_paths_;
  bool drop_waiting_ = false;
};

}  // namespace terranox_desktop_lib::platform::gtk
