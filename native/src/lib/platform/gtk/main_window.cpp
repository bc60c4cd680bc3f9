/*
 * Owns one toplevel window that holds the menu bar above a WebKit view of the page origin, with
 * the given scripts injected into the top frame at document start. The constructor builds the
 * widgets, applies the size and window flags from the config and connects signals with `this` as
 * their data; the destructor disconnects them before destroying the window. open() then loads the
 * start URL and shows the window. Navigation is held to the page origin, new windows are refused,
 * and dropped local files reach hooks_.dropped once both the drop and its data have arrived, in
 * either order.
 */
#include "platform/gtk/main_window.h"

#include <algorithm>

#include "config/page_origin.h"

namespace terranox_desktop_lib::platform::gtk {
namespace {

// Accepts the origin itself, anything under it after a slash, and about:blank; the origin followed
// directly by other text is refused.
bool is_page_url(std::string_view uri) {
  const std::string origin(config::kPageOrigin);
  return uri == origin || uri.starts_with(origin + "/") || uri == "about:blank";
}

// Only URIs that map to local file names are kept; the rest of the drop is skipped.
std::vector<std::filesystem::path> local_paths(GtkSelectionData* data) {
  std::vector<std::filesystem::path> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

// External URLs are used as given. A page path gets a leading slash if it has none, then the
// origin in front, so "index.html" becomes origin + "/index.html".
std::string window_start_url(const config::WindowConfig& window) {
  if (window.url.kind == config::WindowUrl::Kind::external) return window.url.value;
  std::string path = window.url.value;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return std::string(config::kPageOrigin) + path;
}

void set_default_icon(const config::IconImage& icon) {
  // Skips icons with zero width or fewer bytes than width × height × 4; a 32×32 icon needs 4096
  // bytes. Rows are read as packed RGBA with alpha, width × 4 bytes apart.
  if (icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4 || icon.width == 0) return;
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

MainWindow::MainWindow(WebKitWebContext* context, const config::WindowConfig& config,
                       const std::vector<std::string>& scripts, GtkWidget* menu_bar, GtkAccelGroup* accelerators,
                       WindowHooks hooks)
    : label_(config.label),
      start_url_(window_start_url(config)),
      visible_(config.visible),
      focus_(config.focus),
      hooks_(std::move(hooks)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Sinks the floating reference, so the window lives until the destructor's unref.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config.title ? config.title->c_str() : "Терранокс");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Every script goes into the content manager before the view exists, so it runs on the first
  // page load too.
  for (const auto& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, nullptr));
  // The view keeps its own reference to the content manager, so this one is dropped.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
  // Developer tools stay off unless the config turns them on.
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
  if (config.userAgent) webkit_settings_set_user_agent(settings, config.userAgent->c_str());
  // Channels arrive as 0–255 and are scaled to GDK's 0–1 range; 128 gives about 0.502.
  if (config.backgroundColor) {
    const GdkRGBA color{config.backgroundColor->red / 255.0, config.backgroundColor->green / 255.0,
                        config.backgroundColor->blue / 255.0, config.backgroundColor->alpha / 255.0};
    webkit_web_view_set_background_color(web_view_, &color);
  }

  gtk_window_add_accel_group(window_, accelerators);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(box);

  // The menu bar's natural height, measured after it is shown, is added to the heights below so
  // the page area keeps the configured size.
  int menu_height = 0;
  gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
  apply_geometry(config, menu_height);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  if (config.dragDropEnabled) {
    g_signal_connect(web_view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
    g_signal_connect(web_view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  }
}

// Handlers are disconnected first so destroying the window cannot call back into this object.
// web_view_ is skipped when on_destroy has already cleared it.
MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (web_view_ != nullptr) g_signal_handlers_disconnect_by_data(web_view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
}

void MainWindow::apply_geometry(const config::WindowConfig& config, int menu_height) {
  // Sizes are of the page area; the menu bar comes on top.
  gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height) + menu_height);
  GdkGeometry hints{};
  int mask = 0;
  if (config.minWidth || config.minHeight) {
    // A minimum side that is unset counts as 0, and the minimum height still gets the menu height
    // added.
    hints.min_width = static_cast<int>(config.minWidth.value_or(0));
    hints.min_height = static_cast<int>(config.minHeight.value_or(0)) + menu_height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.maxWidth || config.maxHeight) {
    // A maximum side that is unset gets G_MAXINT16, so only the side that is given sets a limit.
    hints.max_width = config.maxWidth ? static_cast<int>(*config.maxWidth) : G_MAXINT16;
    hints.max_height = config.maxHeight ? static_cast<int>(*config.maxHeight) + menu_height : G_MAXINT16;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_keep_above(window_, config.alwaysOnTop);
  gtk_window_set_keep_below(window_, config.alwaysOnBottom);
  gtk_window_set_skip_taskbar_hint(window_, config.skipTaskbar);
  gtk_window_set_accept_focus(window_, config.focusable);
  // Centering wins over a given position, and a position is used only when both x and y are set.
  if (config.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    gtk_window_move(window_, static_cast<int>(*config.x), static_cast<int>(*config.y));
  }
  if (config.maximized) gtk_window_maximize(window_);
  if (config.fullscreen) gtk_window_fullscreen(window_);
}

// Loading starts even for a hidden window. A visible window is presented (raised and focused) when
// focus is wanted and otherwise only shown; in both cases the keyboard focus goes to the view.
void MainWindow::open() {
  webkit_web_view_load_uri(web_view_, start_url_.c_str());
  if (!visible_) return;
  if (focus_) {
    gtk_window_present(window_);
  } else {
    gtk_widget_show(GTK_WIDGET(window_));
  }
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

void MainWindow::run_script(const std::string& source) {
  // Once the window's destroy signal has run the view is gone, and scripts are then dropped
  // without effect.
  if (web_view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(web_view_, source.c_str(), static_cast<gssize>(source.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Closing the window only calls the quit hook; returning TRUE stops GTK from destroying the window
// itself.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (window->hooks_.quit) window->hooks_.quit();
  return TRUE;  // the quit path tears the window down
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->web_view_ = nullptr;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  // Requests to open a new window are refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The window shows the page and nothing else, dropped files included.
    if (uri == nullptr || !is_page_url(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // FALSE lets WebKit make its default decision for the kinds not handled above.
  return FALSE;
}

void MainWindow::on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint,
                              gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  auto paths = local_paths(data);
  if (paths.empty()) return;
  // The data can arrive before or after the drop signal, and whichever comes second commits; if
  // the drop came first, drop_waiting_ is set and the commit happens here.
  window->drag_ = drag;
  window->drag_paths_ = std::move(paths);
  if (window->drop_waiting_) window->commit_drop();
}

gboolean MainWindow::on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // Data already received for this same drag commits at once; otherwise the old paths are cleared
  // and the drop waits for its data.
  if (window->drag_ == drag && !window->drag_paths_.empty()) {
    window->commit_drop();
  } else {
    window->drag_ = drag;
    window->drag_paths_.clear();
    window->drop_waiting_ = true;
  }
  return FALSE;  // the web view still handles the drop for the page
}

// All drop state is reset before the hook runs, so each set of paths is reported at most once; an
// empty list calls no hook.
void MainWindow::commit_drop() {
  drop_waiting_ = false;
  auto paths = std::move(drag_paths_);
  drag_paths_.clear();
  drag_ = nullptr;
  if (hooks_.dropped && !paths.empty()) hooks_.dropped(std::move(paths));
}

}  // namespace terranox_desktop_lib::platform::gtk
