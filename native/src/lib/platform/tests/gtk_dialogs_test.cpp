/*
 * Drives GtkDialogs against a real GTK display. Each test opens a dialog, then pumps the GLib main
 * loop until the dialog shows up among the visible toplevel windows. It inspects the dialog
 * through the GTK API and answers it with gtk_dialog_response. Finally it checks that the callback
 * given to GtkDialogs receives that answer. Tests are skipped when no display can be opened.
 */
#include "platform/gtk/gtk_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace terranox_desktop_lib::platform::gtk {
namespace {

namespace fs = std::filesystem;

// Runs the main loop until `done` holds or a few seconds pass.
template <typename Done>
bool spin_until(Done done) {
  // Each iteration is non-blocking, so the loop polls until done() holds or ten seconds have
  // passed; the final check is returned, so a condition met right at the deadline still counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

template <typename Type>
Type* find_toplevel(GType type) {
  Type* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    // Hidden windows of the type are passed over, so a dialog already closed is not found again;
    // of several visible matches, the last in the list wins.
    if (G_TYPE_CHECK_INSTANCE_TYPE(it->data, type) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
      found = static_cast<Type*>(it->data);
    }
  }
  // g_list_free frees the list cells only, not the windows they point to.
  g_list_free(windows);
  return found;
}

class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr)) {
      // GTEST_SKIP leaves SetUp before folder_ is made, which is why TearDown checks folder_ for
      // empty.
      GTEST_SKIP() << "needs a display (run under xvfb-run)";
    }
    char name[] = "/tmp/terranox-dialogs-XXXXXX";
    folder_ = mkdtemp(name);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_F(GtkDialogsTest, SaveShowsTheDefaultPathAndFiltersAndHandsBackTheChoice) {
  GtkDialogs dialogs;
  bool answered = false;
  std::optional<fs::path> chosen;
  dialogs.save({"Сохранить отчёт", folder_ / "report.pdf", {{"PDF", {"pdf"}}, {"Все файлы", {"*"}}}},
               [&](std::optional<fs::path> path) {
                 answered = true;
                 chosen = std::move(path);
               });
  GtkFileChooserDialog* dialog = nullptr;
  // The lambda both polls and stores the found dialog, so dialog is set once spin_until succeeds.
  ASSERT_TRUE(spin_until([&] { return (dialog = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Сохранить отчёт");
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "report.pdf");
  g_free(name);
  // The chooser reads its folder in the background.
  fs::path current;
  spin_until([&] {
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    // A null folder, while the chooser is still loading, becomes an empty path so the loop keeps
    // polling.
    current = folder ? folder : "";
    g_free(folder);
    return current == folder_;
  });
  EXPECT_EQ(current, folder_);
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  // ASSERT rather than EXPECT, because filters->data is read on the next line.
  ASSERT_EQ(g_slist_length(filters), 2u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "PDF");
  g_slist_free(filters);

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(spin_until([&] { return answered; }));
  EXPECT_EQ(chosen, folder_ / "report.pdf");
}

TEST_F(GtkDialogsTest, CancelledSaveAnswersNothing) {
  GtkDialogs dialogs;
  bool answered = false;
  // Starting from a non-empty value shows that the callback really replaced it with nothing.
  std::optional<fs::path> chosen = fs::path("unset");
  // Even an empty request opens a file chooser dialog.
  dialogs.save({}, [&](std::optional<fs::path> path) {
    answered = true;
    chosen = std::move(path);
  });
  GtkFileChooserDialog* dialog = nullptr;
  ASSERT_TRUE(spin_until([&] { return (dialog = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spin_until([&] { return answered; }));
  EXPECT_FALSE(chosen.has_value());
}

TEST_F(GtkDialogsTest, MessageAnswersOnceClosed) {
  GtkDialogs dialogs;
  bool closed = false;
  dialogs.message("Терранокс", "Отчёт сохранён", MessageKind::warning, [&] { closed = true; });
  GtkMessageDialog* dialog = nullptr;
  ASSERT_TRUE(spin_until([&] { return (dialog = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)); }));
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  EXPECT_STREQ(text, "Отчёт сохранён");
  g_free(text);
  // The callback must wait for the user's response, not fire when the dialog opens.
  EXPECT_FALSE(closed);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(spin_until([&] { return closed; }));
}

}  // namespace
}  // namespace terranox_desktop_lib::platform::gtk
