#pragma once
// Native dialogs of the window: the save-file chooser and message boxes.

#include <gtk/gtk.h>

#include <utility>

#include "paths/folders.h"
#include "platform/platform.h"
#include "platform/save_folder.h"

namespace terranox_desktop_lib::platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  GtkDialogs() = default;
  // `folders` tell where a save dialog opens when it is given no folder.
  explicit GtkDialogs(paths::Folders folders) : folders_(std::move(folders)) {}

  // The window the dialogs are modal to; none until the window exists.
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  void save(SaveDialogRequest request,
            std::function<void(std::optional<std::filesystem::path>)> done) override;
  void message(std::string title, std::string text, MessageKind kind, std::function<void()> done) override;

 private:
  GtkWindow* parent_ = nullptr;
  paths::Folders folders_;
  SaveFolder save_folder_;  // main thread only
};

}  // namespace terranox_desktop_lib::platform::gtk
