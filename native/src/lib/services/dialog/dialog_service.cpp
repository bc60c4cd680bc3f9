/*
 * Reads dialog arguments on the calling thread, then posts the dialog to the main thread through
 * the host, where the platform shows it and later answers through the moved-in respond. The file
 * picked in a save panel is added to the host's file scope before its path is sent back, so fs
 * commands may then reach it. Argument errors thrown while reading are caught in invoke and become
 * rejected replies; respond is moved only after reading succeeds, so invoke can still answer with
 * it. An init script sends window.alert and window.confirm to this service's message and confirm
 * commands.
 */
#include "services/dialog/dialog_service.h"

#include <filesystem>
#include <memory>

#include "platform/platform.h"
#include "services/common/args.h"

namespace terranox_desktop_lib::services {

using runtime::Call;
using runtime::Reply;

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const std::string& alert_confirm_script() {
  static const std::string script = R"JS((function () {
  var ipc = function () { return window.__TERRANOX_IPC__; };
  window.alert = function (message) {
    ipc().invoke('plugin:dialog|message', { message: String(message) });
  };
  window.confirm = async function (message) {
    return ipc().invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();
)JS";
  return script;
}

namespace {

platform::SaveDialogRequest read_save_options(const Args& outer) {
  // A missing "options" reads as an empty object, so every field below may be absent.
  const auto options = outer.object_or_empty("options");
  const Args args(options, "save");
  platform::SaveDialogRequest request;
  request.title = args.optional_text("title");
  if (auto path = args.optional_text("defaultPath")) {
    request.default_path = std::filesystem::path(*path);
  }
  // An absent or null list means no filters; anything else must be a list of objects, each with a
  // name text and an extensions list of texts.
  const auto& filters = args.value("filters");
  if (!filters.is_null()) {
    if (!filters.is_array()) {
      args.fail("filters", "expected a list of {name, extensions}");
    }
    for (const auto& entry : filters) {
      if (!entry.is_object()) {
        args.fail("filters", "expected a list of {name, extensions}");
      }
      const Args filter(entry, "save");
      platform::FileFilter out;
      out.name = filter.text("name");
      const auto& extensions = filter.value("extensions");
      if (!extensions.is_array()) {
        filter.fail("extensions", "expected a list of texts");
      }
      for (const auto& extension : extensions) {
        if (!extension.is_string()) {
          filter.fail("extensions", "expected a list of texts");
        }
        out.extensions.push_back(extension.get<std::string>());
      }
      request.filters.push_back(std::move(out));
    }
  }
  return request;
}

platform::MessageKind read_kind(const Args& args) {
  const auto kind = args.optional_text("kind").value_or("info");
  if (kind == "info") return platform::MessageKind::info;
  if (kind == "warning") return platform::MessageKind::warning;
  if (kind == "error") return platform::MessageKind::error;
  // A missing kind means "info"; any other text ends the read here through fail.
  args.fail("kind", "expected \"info\", \"warning\" or \"error\"");
}

}  // namespace

DialogService::DialogService(std::string default_title) : default_title_(std::move(default_title)) {}

std::vector<std::string> DialogService::init_scripts() const { return {alert_confirm_script()}; }

void DialogService::invoke(Call call, runtime::Respond respond) {
  try {
    // Only save and message reach the platform; the page's replaced window.confirm therefore
    // always gets a rejection.
    if (call.command == "save") {
      save(call, respond);
    } else if (call.command == "message") {
      message(call, respond);
    } else if (call.command == "confirm") {
      respond(Reply::error("confirm dialogs are not available on this desktop"));
    } else {
      respond(command_not_found(call.command));
    }
  } catch (const ArgumentError& failure) {
    respond(Reply::error(failure.what()));
  }
}

void DialogService::save(const Call& call, runtime::Respond& respond) {
  auto request = read_save_options(Args(call));
  // host_ is copied into the closures so they do not need this; it is null until setup, so setup
  // must come first.
  auto* host = host_;
  host->on_main_thread([host, request = std::move(request), respond = std::move(respond)]() mutable {
    host->platform().dialogs().save(std::move(request),
                                    [host, respond](std::optional<std::filesystem::path> chosen) {
                                      if (!chosen) {
                                        respond(Reply::json(nullptr));
                                        return;
                                      }
                                      // The scope grant comes before the reply, so a write the
                                      // page sends as soon as it gets the path already passes the
                                      // scope.
                                      host->scopes().allow_file(*chosen);
                                      respond(Reply::json(chosen->string()));
                                    });
  });
}

void DialogService::message(const Call& call, runtime::Respond& respond) {
  const Args args(call);
  auto text = args.text("message");
  // Without a title the box uses the title given to the constructor.
  auto title = args.optional_text("title").value_or(default_title_);
  const auto kind = read_kind(args);
  auto* host = host_;
  host->on_main_thread([host, text = std::move(text), title = std::move(title), kind,
                        respond = std::move(respond)]() mutable {
    // The reply is null once the box is closed, whatever button closed it.
    host->platform().dialogs().message(std::move(title), std::move(text), kind,
                                       [respond] { respond(Reply::json(nullptr)); });
  });
}

}  // namespace terranox_desktop_lib::services
