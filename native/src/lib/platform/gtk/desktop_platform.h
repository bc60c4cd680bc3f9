#pragma once
// The Linux desktop behind the platform seam: GTK dialogs, GIO opener and
// the Secret Service.

#include <string>

#include "platform/gtk/gio_opener.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/secret_credentials.h"
#include "platform/platform.h"

namespace terranox_desktop_lib::platform::gtk {

class DesktopPlatform final : public Platform {
 public:
  // `folders` are the session's; `dialogs`, when given, answers in place
  // of the native dialogs (tests).
  DesktopPlatform(std::string identifier, paths::Folders folders, Dialogs* dialogs = nullptr)
      : dialogs_(std::move(folders)), credentials_(std::move(identifier)), dialogs_override_(dialogs) {}

  Dialogs& dialogs() override { return dialogs_override_ ? *dialogs_override_ : dialogs_; }
  Opener& opener() override { return opener_; }
  CredentialStore& credentials() override { return credentials_; }

  GtkDialogs& native_dialogs() { return dialogs_; }

 private:
  GtkDialogs dialogs_;
  GioOpener opener_;
  SecretCredentialStore credentials_;
  Dialogs* dialogs_override_;
};

}  // namespace terranox_desktop_lib::platform::gtk
