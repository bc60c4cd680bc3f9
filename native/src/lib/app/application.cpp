/*
 * Starts the desktop application on GTK: it registers the services, builds the context, then
 * creates one AppState owning folders, scopes, platform, workers, host, dispatcher, menu and
 * window. build() sets up the native runtime, menu, core services and dispatcher before setting up
 * the registered services. open_main_window then runs from the main loop, registering the page
 * scheme and opening window "main". Quitting from the menu, the window or a Unix signal only stops
 * the main loop; launch then runs the exit handlers, flushes output and ends the process with
 * _exit.
 */
#include "app/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "app/acl_scopes.h"
#include "app/desktop_host.h"
#include "app/service_set.h"
#include "app/startup_guard.h"
#include "assets/file_server.h"
#include "context/app_context.h"
#include "context/context_thread.h"
#include "fault/fault.h"
#include "platform/bridge_protocol.h"
#include "platform/desktop_folders.h"
#include "platform/gtk/app_menu.h"
#include "platform/gtk/desktop_platform.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_scheme.h"
#include "platform/run_key.h"
#include "runtime/dispatcher.h"
#include "runtime/worker_pool.h"
#include "services/common/logging.h"
#include "services/core/core_services.h"
#include "services/fs/fs_service.h"
#include "services/log/log_service.h"

namespace terranox_desktop_lib::app {
namespace {

// Everything the running application owns. Built once on the main thread;
// it lives until the process exits.
struct AppState {
  // Members are built in declaration order, and scopes, desktop and host take references to
  // context and folders declared above them. The pool gets at least four workers, even when
  // hardware_concurrency reports fewer or 0. The host's event callback builds the script on the
  // calling thread and posts it to the main thread, where it is dropped if no window exists yet.
  AppState(context::AppContext ctx, LaunchOptions& options, platform::SessionFolders found)
      : context(std::move(ctx)),
        folders(std::move(found.folders)),
        user_dirs_skipped(std::move(found.user_dirs_skipped)),
        scopes(context.permission_tables, folders),
        desktop(context.config.identifier, folders, options.dialogs),
        workers(std::max(4u, std::thread::hardware_concurrency())),
        host(folders, scopes, desktop, workers, platform::gtk::run_on_main, context.config.identifier,
             [this](const std::string& event, const nlohmann::json& payload) {
               platform::gtk::run_on_main([this, script = platform::event_script(event, payload)] {
                 if (window) window->run_script(script);
               });
             }),
        run_key(platform::make_run_key()) {}

  context::AppContext context;
  paths::Folders folders;
  std::optional<std::string> user_dirs_skipped;  // logged once the log is set up
  AclScopes scopes;
  platform::gtk::DesktopPlatform desktop;
  runtime::WorkerPool workers;
  DesktopHost host;
  std::string run_key;
  runtime::ServiceRegistry services;  // the registered services
  runtime::ServiceRegistry commands;  // core services and the registered ones: what the page may reach
  std::unique_ptr<runtime::Dispatcher> dispatcher;
  // build() sinks the menu's floating reference, so AppState holds its own reference to it.
  GtkWidget* menu = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  std::unique_ptr<platform::gtk::MainWindow> window;
  bool quitting = false;
};

// Only the first call stops the main loop; later calls, such as a second signal, return at once.
void quit(AppState& state) {
  if (state.quitting) return;
  state.quitting = true;
  gtk_main_quit();
}

// Copies the embedded-asset answer into the page scheme's form, moving the headers and body.
platform::gtk::PageFile serve_page(const assets::AssetProvider& assets, std::string_view url) {
  assets::AssetResponse response = assets::serve_embedded_file(assets, url);
  platform::gtk::PageFile file;
  file.status = response.status;
  for (auto& header : response.headers) file.headers.emplace_back(std::move(header.name), std::move(header.value));
  file.body = std::move(response.body);
  return file;
}

platform::gtk::MenuActions menu_actions(AppState& state) {
  // Reads state.window at call time, so window actions taken before the window exists do nothing.
  auto window = [&state]() { return state.window.get(); };
  platform::gtk::MenuActions actions;
  actions.quit = [&state] { quit(state); };
  actions.about = [&state] {
    const auto& info = state.context.package_info;
    const gchar* authors[] = {info.authors.c_str(), nullptr};
    // With no window, the about dialog has no parent.
    gtk_show_about_dialog(state.window ? state.window->window() : nullptr, "program-name", info.name.c_str(),
                          "version", state.context.config.version.value_or("").c_str(), "comments",
                          info.description.c_str(), "authors", authors, nullptr);
  };
  actions.close_window = [window] {
    if (auto* w = window()) gtk_window_close(w->window());
  };
  actions.minimize = [window] {
    if (auto* w = window()) gtk_window_iconify(w->window());
  };
  actions.reload = [window] {
    if (auto* w = window()) webkit_web_view_reload(w->web_view());
  };
  actions.edit = [window](const char* command) {
    if (auto* w = window()) webkit_web_view_execute_editing_command(w->web_view(), command);
  };
  return actions;
}

// Steps (b) to (g) of the build; any failure is a build error.
void build(AppState& state) {
  // (c) the native runtime; the names tell the desktop which program the window is
  g_set_prgname(state.context.package_info.packageName.c_str());
  g_set_application_name(state.context.package_info.name.c_str());
  // A missing display throws instead of aborting, so it surfaces as a build error.
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  // (d) the default application menu
  state.accelerators = gtk_accel_group_new();
  state.menu = platform::gtk::build_app_menu(state.context.package_info.name, menu_actions(state), state.accelerators);
  g_object_ref_sink(state.menu);
  // (e) the core services, then (f) what the page may reach
  const services::AppInfo info{state.context.package_info.name, state.context.config.version.value_or(""),
                               state.context.config.identifier};
  auto core = services::make_core_services(info);
  for (const auto& service : core) {
    // A core service that fails setup aborts the build, with the service's name in the message.
    try {
      service->setup(state.host);
    } catch (const std::exception& e) {
      throw std::runtime_error("service " + service->name() + ": " + e.what());
    }
    state.commands.add(service);
  }
  for (const auto& service : state.services.services()) state.commands.add(service);
  // The dispatcher gets the run key, a per-call access check against the permission tables held in
  // state.context, and the full command registry.
  state.dispatcher = std::make_unique<runtime::Dispatcher>(
      state.run_key,
      [&tables = state.context.permission_tables](std::string_view key, std::string_view window,
                                                  std::string_view webview, const acl::CallOrigin& origin) {
        return tables.check_access(key, window, webview, origin);
      },
      state.commands);
  // (g) the registered services, in registration order
  state.services.setup_all(state.host);
  if (state.user_dirs_skipped) services::log_record(spdlog::level::warn, "folders", *state.user_dirs_skipped);
}

void open_main_window(AppState& state, LaunchOptions& options) {
  const config::WindowConfig* config = state.context.config.window("main");
  if (config == nullptr) fault::fatal("Failed to setup app: no window \"main\" in the configuration");

  // The page scheme is registered on the default web context before the window is created, so the
  // window's first load can use it.
  WebKitWebContext* web = webkit_web_context_get_default();
  platform::gtk::register_page_scheme(
      web,
      [&assets = *state.context.assets](std::string_view url) { return serve_page(assets, url); },
      [&dispatcher = *state.dispatcher, body_read = options.bridge_body_read](
          platform::BridgeRequest head, platform::BodySource body, std::function<void(platform::HttpAnswer)> answer) {
        // When the hook is set, the body source is wrapped so the hook hears the command key just
        // before the body is read; otherwise the body passes through unchanged.
        if (body_read) {
          body = [body_read, key = head.command_key, body = std::move(body)](auto done) {
            body_read(key);
            body(std::move(done));
          };
        }
        platform::serve_call(dispatcher, std::move(head), std::move(body), std::move(answer));
      });
  if (state.context.default_window_icon) platform::gtk::set_default_icon(*state.context.default_window_icon);

  // The bridge script, bound to the run key, comes before the services' init scripts.
  std::vector<std::string> scripts{platform::bridge_script(state.run_key)};
  for (auto& script : state.services.init_scripts()) scripts.push_back(std::move(script));

  // Only a regular file is added as a file; a FIFO or device counts as a folder.
  auto dropped = [&state](std::vector<std::filesystem::path> paths) { services::allow_dropped_paths(state.scopes, paths); };
  platform::gtk::WindowHooks hooks;
  hooks.quit = [&state] { quit(state); };
  hooks.dropped = dropped;
  state.window = std::make_unique<platform::gtk::MainWindow>(web, *config, scripts, state.menu, state.accelerators,
                                                            std::move(hooks));
  // Native dialogs get the window as their parent before it opens.
  state.desktop.native_dialogs().set_parent(state.window->window());
  state.window->open();
  // The opened hook sees the window after open(), with quit and drop wired as in normal use.
  if (options.opened) {
    RunningApp running{*state.window, [&state] { quit(state); }, dropped};
    options.opened(running);
  }
}

// Stays installed after each signal; quit's flag makes repeats harmless.
gboolean on_signal(gpointer data) {
  quit(*static_cast<AppState*>(data));
  return G_SOURCE_CONTINUE;
}

}  // namespace

void launch(LaunchOptions options) {
  // Until the log service has its file, records still take the log's form.
  services::LogService::log_to_console();
  // The store's timer thread starts here, so this step is guarded too.
  runtime::ServiceRegistry services;
  start_up_or_fault([&] { register_services(services); });

  context::AppContext context = context::build_context_on_thread(assets::embedded_file_table());

  // Lives until the process exits; nothing tears it down.
  AppState* state = nullptr;
  start_up_or_fault([&] {
    auto folders = platform::desktop_folders(context.config.identifier);
    // Allocated with new and never deleted, since the process ends with _exit and callbacks keep
    // pointers to it.
    state = new AppState(std::move(context), options, std::move(folders));
    // Services are moved in before build(), which adds them to commands and sets them up.
    state->services = std::move(services);
    build(*state);
  });

  // SIGTERM, SIGINT and SIGHUP each quit through the main loop, so the exit handlers still run.
  g_unix_signal_add(SIGTERM, on_signal, state);
  g_unix_signal_add(SIGINT, on_signal, state);
  g_unix_signal_add(SIGHUP, on_signal, state);
  // The window opens once gtk_main runs; launch never returns, so the captured reference to
  // options stays valid.
  platform::gtk::post_to_main([state, &options] { open_main_window(*state, options); });
  gtk_main();

  // Reached only after quit has stopped the loop; the exit handlers run before output is flushed.
  state->services.run_exit_handlers();
  if (auto logger = spdlog::default_logger()) logger->flush();
  std::fflush(nullptr);
  // _exit skips atexit handlers, static destructors and stdio flushing, hence the explicit flushes
  // above.
  _exit(0);
}

}  // namespace terranox_desktop_lib::app
