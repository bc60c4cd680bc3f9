/*
 * Opens paths and URLs through GIO, either with the desktop's default handler for the URI or with
 * a given command line; paths are turned into file URIs first. Each call returns nothing on
 * success, or the one-line error text otherwise.
 */
#include "platform/gtk/gio_opener.h"

#include <gio/gio.h>

#include "text/ascii.h"

namespace terranox_desktop_lib::platform::gtk {
namespace {

// Copies the message and then frees the GError; a null error gives "unknown error".
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text::one_line(std::move(text));
}

// Without a program, the default application for the URI is used; with one, `program` is parsed as
// a command line that accepts URIs.
std::optional<std::string> launch(const std::string& uri, const std::optional<std::string>& program) {
  GError* error = nullptr;
  if (!program) {
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
    return take_error(error);
  }
  GAppInfo* app = g_app_info_create_from_commandline(program->c_str(), nullptr, G_APP_INFO_CREATE_SUPPORTS_URIS,
                                                     &error);
  if (app == nullptr) return take_error(error);
  // A one-element GList on the stack with null links, so no list has to be allocated or freed.
  GList uris{};
  uris.data = const_cast<char*>(uri.c_str());
  const gboolean launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
  g_object_unref(app);
  if (launched) return std::nullopt;
  return take_error(error);
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

}  // namespace

std::optional<std::string> GioOpener::open_path(const std::filesystem::path& path,
                                                const std::optional<std::string>& program) {
  return launch(file_uri(path), program);
}

std::optional<std::string> GioOpener::open_url(const std::string& url, const std::optional<std::string>& program) {
  return launch(url, program);
}

// A path with no parent is opened as it is.
std::optional<std::string> GioOpener::reveal(const std::filesystem::path& path) {
  const auto folder = path.has_parent_path() ? path.parent_path() : path;
  return launch(file_uri(folder), std::nullopt);
}

}  // namespace terranox_desktop_lib::platform::gtk
