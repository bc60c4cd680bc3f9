/*
 * Builds the GTK menu bar from one MenuActions set. Each item's activate signal runs a heap-held
 * std::function that wraps a lambda capturing a single shared MenuActions, so the actions stay
 * alive as long as any item still uses them. Items given a key also get a visible accelerator in
 * the caller's group. The Help menu is added with no items.
 */
#include "platform/gtk/app_menu.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace terranox_desktop_lib::platform::gtk {
namespace {

// Signal trampoline: `data` is the std::function that add_item allocated for this item; the item
// argument is not needed.
void run_action(GtkMenuItem*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

// Destroy notify for that connection: GLib calls it when the handler is disconnected or the item
// is finalized, which frees the std::function and, with it, one reference to the shared actions.
void drop_action(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

// Appends a titled item to the bar and returns the empty submenu hung under it, for the caller to
// fill.
GtkWidget* submenu(GtkWidget* bar, const std::string& title) {
  GtkWidget* item = gtk_menu_item_new_with_label(title.c_str());
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

void add_item(GtkWidget* menu, const std::string& label, std::function<void()> action,
              GtkAccelGroup* accelerators = nullptr, guint key = 0,
              GdkModifierType modifiers = GDK_CONTROL_MASK) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  // The connection owns the new std::function and drop_action frees it, so no other bookkeeping is
  // needed.
  g_signal_connect_data(item, "activate", G_CALLBACK(run_action), new std::function<void()>(std::move(action)),
                        drop_action, GConnectFlags{});
  // An accelerator is added only when both a group and a nonzero key are given; with the default
  // Control modifier, GDK_KEY_q becomes Ctrl+Q.
  if (accelerators && key) {
    gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void add_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

}  // namespace

GtkWidget* build_app_menu(const std::string& app_name, MenuActions actions, GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  // One shared copy of the actions, which every lambda below captures by pointer, so the bar does
  // not depend on this call's arguments.
  auto shared = std::make_shared<MenuActions>(std::move(actions));

  GtkWidget* app = submenu(bar, app_name);
  add_item(app, "About " + app_name, [shared] { shared->about(); });
  add_separator(app);
  add_item(app, "Quit " + app_name, [shared] { shared->quit(); }, accelerators, GDK_KEY_q);

  GtkWidget* file = submenu(bar, "File");
  // File > Close Window and Window > Close run the same action; only this one carries Ctrl+W.
  add_item(file, "Close Window", [shared] { shared->close_window(); }, accelerators, GDK_KEY_w);

  GtkWidget* edit = submenu(bar, "Edit");
  add_item(edit, "Undo", [shared] { shared->edit(WEBKIT_EDITING_COMMAND_UNDO); });
  add_item(edit, "Redo", [shared] { shared->edit(WEBKIT_EDITING_COMMAND_REDO); });
  add_separator(edit);
  add_item(edit, "Cut", [shared] { shared->edit(WEBKIT_EDITING_COMMAND_CUT); });
  add_item(edit, "Copy", [shared] { shared->edit(WEBKIT_EDITING_COMMAND_COPY); });
  add_item(edit, "Paste", [shared] { shared->edit(WEBKIT_EDITING_COMMAND_PASTE); });
  add_item(edit, "Select All", [shared] { shared->edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); });

  GtkWidget* view = submenu(bar, "View");
  add_item(view, "Reload", [shared] { shared->reload(); }, accelerators, GDK_KEY_r);

  GtkWidget* window = submenu(bar, "Window");
  add_item(window, "Minimize", [shared] { shared->minimize(); }, accelerators, GDK_KEY_m);
  add_item(window, "Close", [shared] { shared->close_window(); });

  submenu(bar, "Help");
  return bar;
}

}  // namespace terranox_desktop_lib::platform::gtk
