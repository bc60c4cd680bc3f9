/*
 * Shows GTK save choosers and message boxes on the main loop's thread, modal to the parent window
 * once one is set. Each request is moved into a task handed to run_on_main, so callers may be on
 * any thread. The result comes back through `done` from the dialog's response handler, which owns
 * and frees the heap-held callback. The save dialog starts in a folder that SaveFolder picks from
 * the request and the session folders, and a chosen path is remembered there for later saves.
 */
#include "platform/gtk/gtk_dialogs.h"

#include <cctype>
#include <memory>
#include <utility>

#include "platform/gtk/main_thread.h"

namespace terranox_desktop_lib::platform::gtk {
namespace {

using SaveDone = std::function<void(std::optional<std::filesystem::path>)>;

// "pdf" matches report.pdf and REPORT.PDF alike.
std::string case_blind_pattern(const std::string& extension) {
  // Example: "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]"; digits and dots pass through unchanged.
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // "*" on its own stands for any file, so it gets the plain pattern rather than "*.*".
      if (extension == "*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
      } else {
        gtk_file_filter_add_pattern(gtk_filter, case_blind_pattern(extension).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating ref
  }
}

// A folder opens the chooser there with no name. Otherwise the parent is used if it is a folder,
// and the last component is proposed as the file name even when it is not. An error from
// is_directory counts as "not a folder".
void apply_default_path(GtkFileChooser* chooser, const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

// Takes ownership of the callback so it is freed whatever the response; cancel or close leave
// `chosen` empty.
void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<SaveDone> done(static_cast<SaveDone*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(file);
      g_free(file);
    }
  }
  // The dialog is destroyed and the reference held since creation is dropped before `done` runs.
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  (*done)(std::move(chosen));
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
    // info, and any value outside the enumeration, end at the info type below.
    case MessageKind::info: break;
  }
  return GTK_MESSAGE_INFO;
}

// The response id is ignored: OK, close and Escape all end the box the same way.
void on_message_response(GtkDialog* dialog, gint, gpointer data) {
  std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*done)();
}

}  // namespace

void GtkDialogs::save(SaveDialogRequest request, SaveDone done) {
  run_on_main([this, request = std::move(request), done = std::move(done)]() mutable {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : nullptr, parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The chooser itself asks before replacing an existing file, and it offers local files only,
    // so a chosen file has a local path.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, request.filters);
    // Left without a folder, the chooser would show the working directory.
    if (const auto start = save_folder_.place(request.default_path, folders_)) apply_default_path(chooser, *start);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Wraps `done` so the chosen path is remembered before the caller hears of it; this runs in
    // the response handler on the main thread, where save_folder_ is kept.
    SaveDone remembering = [this, done = std::move(done)](std::optional<std::filesystem::path> chosen) {
      if (chosen) save_folder_.remember(*chosen);
      done(std::move(chosen));
    };
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), new SaveDone(std::move(remembering)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

void GtkDialogs::message(std::string title, std::string text, MessageKind kind, std::function<void()> done) {
  // The box is shown and the task returns at once; `done` runs only after the user answers.
  run_on_main([this, title = std::move(title), text = std::move(text), kind, done = std::move(done)]() mutable {
    // The text goes through "%s", so percent signs in it are shown as they are and not read as
    // format directives.
    GtkWidget* dialog = gtk_message_dialog_new(parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               message_type(kind), GTK_BUTTONS_OK, "%s", text.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                     new std::function<void()>(std::move(done)));
    gtk_widget_show(dialog);
  });
}

}  // namespace terranox_desktop_lib::platform::gtk
