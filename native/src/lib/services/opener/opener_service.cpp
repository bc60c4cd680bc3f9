/*
 * Lets the page open paths and URLs with the desktop's applications and reveal files in the file
 * manager. Each command is first checked against the host's opener scopes. A refusal answers at
 * once with its reason, while an allowed call is carried out on the main thread and answered from
 * there. A scope may give back a rewritten target, which replaces the caller's value when it is
 * non-empty. The injected script sends qualifying link clicks to open_url.
 */
#include "services/opener/opener_service.h"

#include <filesystem>
#include <optional>

#include "platform/platform.h"
#include "services/common/args.h"

namespace terranox_desktop_lib::services {

using runtime::Call;
using runtime::Reply;

const std::string& link_click_script() {
  // Only unhandled plain left clicks count, with Meta and Alt not held, and only on links meant
  // for a new window: target _blank, or Ctrl or Shift held. The link is found anywhere in the
  // composed path, shadow roots included. A URL that fails to parse or has another scheme keeps
  // the webview's own behaviour.
  static const std::string script = R"JS((function () {
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] && path[i].nodeName === 'A') {
        link = path[i];
        break;
      }
    }
    if (!link || !link.href) {
      return;
    }
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) {
      return;
    }
    var url;
    try {
      url = new URL(link.href);
    } catch (_) {
      return;
    }
    if (schemes.indexOf(url.protocol) === -1) {
      return;
    }
    event.preventDefault();
    window.__TERRANOX_IPC__.invoke('plugin:opener|open_url', { url: url.toString() });
  });
})();
)JS";
  return script;
}

std::vector<std::string> OpenerService::init_scripts() const { return {link_click_script()}; }

namespace {

Reply from_failure(const std::optional<std::string>& failure) {
  return failure ? Reply::error(*failure) : Reply::json(nullptr);
}

}  // namespace

void OpenerService::invoke(Call call, runtime::Respond respond) {
  // The host pointer is copied so the main-thread tasks do not capture this.
  auto* host = host_;
  // Any std::exception thrown while reading arguments or checking scopes becomes an error reply.
  try {
    const Args args(call);
    if (call.command == "open_path") {
      const auto path = args.text("path");
      const auto program = args.optional_text("with");
      const auto decision = host->scopes().open_path(call, path, program);
      if (!decision.allowed) {
        respond(Reply::error(decision.refusal));
        return;
      }
      // An empty decision value means the scope kept the path as given.
      const std::filesystem::path target = decision.value.empty() ? path : decision.value;
      // respond is copied into the task; the call is answered only after the desktop call returns.
      host->on_main_thread([host, target, program, respond] {
        respond(from_failure(host->platform().opener().open_path(target, program)));
      });
    } else if (call.command == "open_url") {
      const auto url = args.text("url");
      const auto program = args.optional_text("with");
      const auto decision = host->scopes().open_url(call, url, program);
      if (!decision.allowed) {
        respond(Reply::error(decision.refusal));
        return;
      }
      const auto target = decision.value.empty() ? url : decision.value;
      host->on_main_thread([host, target, program, respond] {
        respond(from_failure(host->platform().opener().open_url(target, program)));
      });
    } else if (call.command == "reveal_item_in_dir") {
      std::vector<std::string> paths;
      // "paths" wins over "path" when both are given; an empty list or any entry that is not text
      // is refused.
      if (args.has("paths")) {
        const auto& list = args.value("paths");
        if (!list.is_array() || list.empty()) {
          args.fail("paths", "expected a non-empty list of texts");
        }
        for (const auto& entry : list) {
          if (!entry.is_string()) {
            args.fail("paths", "expected a non-empty list of texts");
          }
          paths.push_back(entry.get<std::string>());
        }
      } else {
        paths.push_back(args.text("path"));
      }
      // Revealing shows a file in the desktop's file manager: the same
      // scope as opening it.
      std::vector<std::filesystem::path> targets;
      // Every path is checked before any is revealed, so one refusal reveals none of them.
      for (const auto& path : paths) {
        const auto decision = host->scopes().open_path(call, path, std::nullopt);
        if (!decision.allowed) {
          respond(Reply::error(decision.refusal));
          return;
        }
        targets.emplace_back(decision.value.empty() ? path : decision.value);
      }
      host->on_main_thread([host, targets, respond] {
        // Revealing stops at the first failure, which answers the call; targets before it stay
        // revealed.
        for (const auto& target : targets) {
          if (auto failure = host->platform().opener().reveal(target)) {
            respond(Reply::error(*failure));
            return;
          }
        }
        respond(Reply::json(nullptr));
      });
    } else {
      respond(command_not_found(call.command));
    }
  } catch (const std::exception& failure) {
    respond(Reply::error(failure.what()));
  }
}

}  // namespace terranox_desktop_lib::services
