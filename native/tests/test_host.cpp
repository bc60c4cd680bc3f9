// The application as run() builds it, with a control channel for the
// display tests: commands come as JSON lines on standard input, answers go
// to standard output as lines beginning with "@@".
//
//   {"op":"eval","id":1,"js":"<async function body>"}  -> @@result 1 {"ok":..,"value"|"error":..,"type":..}
//   {"op":"dialog","answer":"/path" | null}             answers the next save dialog
//   {"op":"quit"}                                       quits as the menu does
//   {"op":"close"}                                      closes the window as its close button does
//   {"op":"drop","paths":["/a", ...]}                   what dropping the paths onto the window does
//   {"op":"menu","activate":["Edit","Copy"]}            @@menu <the menu bar as JSON>, then activates the item if named
//   {"op":"resize","width":W,"height":H}                asks for a new window size, @@resized
//   {"op":"window"}                                     @@window {title, x, y, width, height, screen, icon}
//   {"op":"key","name":"Tab"}                           a press and release of the key (a GDK key name), @@key
//   {"op":"chooser"}                                    @@chooser {shown, folder, name}: the native save dialog
//   {"op":"chooser-folder","folder":"/path"}            moves the native save dialog there, @@chooser-folder
//   {"op":"chooser-respond","accept":true|false}        saves or cancels the native save dialog, @@chooser-responded
//
// With TERRANOX_TEST_NATIVE_DIALOGS set, save dialogs are the desktop's own,
// driven by the "chooser" operations, instead of being answered by "dialog".
//
// Events: "@@ready" once the page has loaded, "@@dialog-save <request>"
// when the page opens a save dialog, "@@body-read <command key>" when the
// bridge reads a call's body.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/application.h"

namespace terranox_desktop_lib::test_host {
namespace {

void emit(const std::string& line) {
  std::fputs(("@@" + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Save dialogs answered by the test instead of the user.
class ScriptedDialogs final : public platform::Dialogs {
 public:
  void save(platform::SaveDialogRequest request,
            std::function<void(std::optional<std::filesystem::path>)> done) override {
    nlohmann::json shown = {{"title", request.title.value_or("")},
                            {"defaultPath", request.default_path ? request.default_path->string() : ""},
                            {"filters", nlohmann::json::array()}};
    for (const auto& filter : request.filters) {
      shown["filters"].push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
    emit("dialog-save " + shown.dump());
    waiting_.push_back(std::move(done));
    settle();
  }

  void message(std::string title, std::string text, platform::MessageKind, std::function<void()> done) override {
    emit("dialog-message " + nlohmann::json{{"title", title}, {"message", text}}.dump());
    done();
  }

  void answer(std::optional<std::filesystem::path> path) {
    answers_.push_back(std::move(path));
    settle();
  }

 private:
  void settle() {
    while (!waiting_.empty() && !answers_.empty()) {
      auto done = std::move(waiting_.front());
      waiting_.pop_front();
      auto path = std::move(answers_.front());
      answers_.pop_front();
      done(std::move(path));
    }
  }

  // Touched on the main thread only: the dialog service shows dialogs there.
  std::deque<std::function<void(std::optional<std::filesystem::path>)>> waiting_;
  std::deque<std::optional<std::filesystem::path>> answers_;
};

constexpr const char* kWrapper = R"JS(
const run = async () => { %s
};
try {
  const value = await run();
  return { ok: true, value: value === undefined ? null : value };
} catch (e) {
  return { ok: false, type: typeof e, error: typeof e === "string" ? e : String(e) };
}
)JS";

class Control {
 public:
  Control(app::RunningApp& running, ScriptedDialogs& dialogs)
      : window_(running.window), quit_(running.quit), drop_(running.drop), dialogs_(dialogs) {
    g_signal_connect(window_.web_view(), "load-changed", G_CALLBACK(on_load), this);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, this);
    g_io_channel_unref(input);
  }

 private:
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) emit("ready");
  }

  static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* self = static_cast<Control*>(data);
    if (condition & G_IO_IN) {
      gchar* line = nullptr;
      gsize length = 0;
      const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
      if (status == G_IO_STATUS_NORMAL && line != nullptr) {
        self->command(nlohmann::json::parse(std::string(line, length), nullptr, false));
        g_free(line);
        return G_SOURCE_CONTINUE;
      }
      g_free(line);
      if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    }
    // The test went away: leave as a quit would.
    self->quit_();
    return G_SOURCE_REMOVE;
  }

  void command(const nlohmann::json& message) {
    if (!message.is_object()) return;
    const std::string op = message.value("op", "");
    if (op == "eval") {
      evaluate(message.value("id", 0), message.value("js", ""));
    } else if (op == "dialog") {
      const auto& answer = message["answer"];
      dialogs_.answer(answer.is_string() ? std::optional<std::filesystem::path>(answer.get<std::string>())
                                         : std::nullopt);
    } else if (op == "quit") {
      quit_();
    } else if (op == "close") {
      gtk_window_close(window_.window());
    } else if (op == "menu") {
      menu(message.value("activate", nlohmann::json::array()));
    } else if (op == "resize") {
      gtk_window_resize(window_.window(), message.value("width", 0), message.value("height", 0));
      emit("resized");
    } else if (op == "window") {
      describe_window();
    } else if (op == "key") {
      press(message.value("name", ""));
      emit("key");
    } else if (op == "chooser") {
      describe_chooser();
    } else if (op == "chooser-folder") {
      if (GtkWidget* chooser = shown_chooser()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), message.value("folder", "").c_str());
      }
      emit("chooser-folder");
    } else if (op == "chooser-respond") {
      if (GtkWidget* chooser = shown_chooser()) {
        gtk_dialog_response(GTK_DIALOG(chooser), message.value("accept", false) ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
      }
      emit("chooser-responded");
    } else if (op == "drop") {
      std::vector<std::filesystem::path> paths;
      for (const auto& path : message.value("paths", nlohmann::json::array())) paths.emplace_back(path.get<std::string>());
      drop_(std::move(paths));
      emit("dropped");
    }
  }

  static GtkWidget* menu_bar(GtkWindow* window) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* bar = children ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return bar && GTK_IS_MENU_BAR(bar) ? bar : nullptr;
  }

  // {"Edit": ["Undo", ...], ...} in order, as [[title, [items]], ...].
  void menu(const nlohmann::json& activate) {
    nlohmann::json shown = nlohmann::json::array();
    GtkMenuItem* chosen = nullptr;
    GtkWidget* bar = menu_bar(window_.window());
    GList* menus = bar ? gtk_container_get_children(GTK_CONTAINER(bar)) : nullptr;
    for (GList* m = menus; m != nullptr; m = m->next) {
      const std::string title = gtk_menu_item_get_label(GTK_MENU_ITEM(m->data));
      nlohmann::json items = nlohmann::json::array();
      GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(m->data));
      GList* entries = submenu ? gtk_container_get_children(GTK_CONTAINER(submenu)) : nullptr;
      for (GList* e = entries; e != nullptr; e = e->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(e->data)) continue;
        const std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(e->data));
        items.push_back(label);
        if (activate.size() == 2 && activate[0] == title && activate[1] == label) chosen = GTK_MENU_ITEM(e->data);
      }
      g_list_free(entries);
      shown.push_back({title, items});
    }
    g_list_free(menus);
    emit("menu " + shown.dump());
    if (chosen != nullptr) gtk_menu_item_activate(chosen);
  }

  // Delivers the key to the window as the keyboard would, with the page
  // holding the window's focus.
  void press(const std::string& name) {
    const guint keyval = gdk_keyval_from_name(name.c_str());
    GtkWidget* view = GTK_WIDGET(window_.web_view());
    if (!gtk_widget_has_focus(view)) gtk_widget_grab_focus(view);
    GdkDisplay* display = gtk_widget_get_display(view);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window_.window()))));
      event->key.send_event = TRUE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = keyval;
      if (count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
      }
      gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    g_free(keys);
  }

  // The desktop's save dialog while one is shown.
  static GtkWidget* shown_chooser() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
        found = GTK_WIDGET(it->data);
      }
    }
    g_list_free(windows);
    return found;
  }

  static void describe_chooser() {
    nlohmann::json shown = {{"shown", false}, {"folder", nullptr}, {"name", nullptr}};
    if (GtkWidget* dialog = shown_chooser()) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      shown["shown"] = true;
      if (gchar* folder = gtk_file_chooser_get_current_folder(chooser)) {
        shown["folder"] = folder;
        g_free(folder);
      }
      if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
        shown["name"] = name;
        g_free(name);
      }
    }
    emit("chooser " + shown.dump());
  }

  void describe_window() {
    GtkWindow* window = window_.window();
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    GdkRectangle monitor{};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window))),
                             &monitor);
    nlohmann::json icon = nullptr;
    GList* icons = gtk_window_get_default_icon_list();
    if (icons != nullptr) {
      auto* pixbuf = GDK_PIXBUF(icons->data);
      icon = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_has_alpha(pixbuf) != 0};
    }
    g_list_free(icons);
    emit("window " + nlohmann::json{{"title", gtk_window_get_title(window)},
                                    {"x", x},
                                    {"y", y},
                                    {"width", width},
                                    {"height", height},
                                    {"screen", {monitor.width, monitor.height}},
                                    {"icon", icon}}
                         .dump());
  }

  void evaluate(int id, const std::string& js) {
    gchar* body = g_strdup_printf(kWrapper, js.c_str());
    webkit_web_view_call_async_javascript_function(window_.web_view(), body, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_evaluated, GINT_TO_POINTER(id));
    g_free(body);
  }

  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    const int id = GPOINTER_TO_INT(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::string json;
    if (value == nullptr) {
      json = nlohmann::json{{"ok", false}, {"type", "script"}, {"error", error ? error->message : "?"}}.dump();
      if (error) g_error_free(error);
    } else {
      gchar* text = jsc_value_to_json(value, 0);
      json = text ? text : "null";
      g_free(text);
      g_object_unref(value);
    }
    emit("result " + std::to_string(id) + " " + json);
  }

  platform::gtk::MainWindow& window_;
  std::function<void()> quit_;
  std::function<void(std::vector<std::filesystem::path>)> drop_;
  ScriptedDialogs& dialogs_;
};

}  // namespace
}  // namespace terranox_desktop_lib::test_host

int main() {
  using namespace terranox_desktop_lib;
  static test_host::ScriptedDialogs dialogs;
  app::LaunchOptions options;
  if (std::getenv("TERRANOX_TEST_NATIVE_DIALOGS") == nullptr) options.dialogs = &dialogs;
  options.opened = [](app::RunningApp& running) { new test_host::Control(running, dialogs); };
  options.bridge_body_read = [](const std::string& command_key) { test_host::emit("body-read " + command_key); };
  app::launch(std::move(options));
}
