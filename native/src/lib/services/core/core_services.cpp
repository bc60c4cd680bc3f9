/*
 * Builds the core services and answers their commands on the calling thread. A table service looks
 * the command up by name and runs its handler, while the path service dispatches on the command
 * text to the path helpers and, for resolve_directory, to the host's folders. Exceptions from
 * handlers and argument checks become rejected replies through answer_now, and unknown commands
 * get command_not_found. Only the app table has handlers; the other table services answer every
 * command as not found.
 */
#include "services/core/core_services.h"

#include "paths/folders.h"
#include "services/common/args.h"
#include "services/common/base_directory.h"
#include "services/common/run_blocking.h"
#include "services/core/path_functions.h"

namespace terranox_desktop_lib::services {

using runtime::Call;
using runtime::Reply;

CommandTableService::CommandTableService(std::string name, std::map<std::string, Handler, std::less<>> handlers)
    : name_(std::move(name)), handlers_(std::move(handlers)) {}

void CommandTableService::invoke(Call call, runtime::Respond respond) {
  // The transparent std::less<> comparator lets the map look the command up without building a key
  // of its own type.
  const auto it = handlers_.find(call.command);
  if (it == handlers_.end()) {
    respond(command_not_found(call.command));
    return;
  }
  // The handler runs inside answer_now, so a thrown std::exception becomes an error reply instead
  // of escaping invoke.
  respond(answer_now([&] { return it->second(call); }));
}

void PathService::invoke(Call call, runtime::Respond respond) { respond(handle(call)); }

Reply PathService::handle(const Call& call) const {
  return answer_now([&]() -> Reply {
    // A failing argument check ends the command, and answer_now sends its text as the error reply.
    const Args args(call);
    const auto& c = call.command;
    if (c == "basename") {
      // A missing "ext" strips nothing.
      return Reply::json(path_functions::basename(args.text("path"), args.optional_text("ext").value_or("")));
    }
    if (c == "dirname") return Reply::json(path_functions::dirname(args.text("path")));
    if (c == "extname") return Reply::json(path_functions::extname(args.text("path")));
    if (c == "normalize") return Reply::json(path_functions::normalize(args.text("path")));
    if (c == "is_absolute") return Reply::json(path_functions::is_absolute(args.text("path")));
    if (c == "join") {
      const auto& paths = args.value("paths");
      if (!paths.is_array()) {
        args.fail("paths", "expected a list of texts");
      }
      std::vector<std::string> parts;
      // Every element must be a text; a single number in the list rejects the whole call.
      for (const auto& part : paths) {
        if (!part.is_string()) {
          args.fail("paths", "expected a list of texts");
        }
        parts.push_back(part.get<std::string>());
      }
      return Reply::json(path_functions::join(parts));
    }
    if (c == "resolve_directory") {
      const auto variable = base_directory_variable(args.value("directory"));
      if (!variable) {
        args.fail("directory", "unknown base directory");
      }
      // Before setup host_ is null, and every directory then answers "unknown path", as does a
      // variable the host's folders cannot resolve.
      const auto folder = host_ ? host_->folders().resolve(*variable) : std::nullopt;
      if (!folder) {
        return Reply::error("unknown path");
      }
      const auto below = args.optional_text("path").value_or("");
      // An empty "path" returns the folder as it is; otherwise join normalizes, so "/home/u" with
      // "docs/../a.txt" gives "/home/u/a.txt".
      return Reply::json(below.empty() ? folder->string() : path_functions::join({folder->string(), below}));
    }
    return command_not_found(c);
  });
}

std::vector<std::shared_ptr<runtime::Service>> make_core_services(const AppInfo& app) {
  using Handlers = std::map<std::string, CommandTableService::Handler, std::less<>>;
  // Each handler ignores the call and replies with its own captured copy of the value.
  auto constant = [](nlohmann::json value) { return [value](const Call&) { return Reply::json(value); }; };
  std::vector<std::shared_ptr<runtime::Service>> services;
  // The push order is the set-up order the header states.
  services.push_back(std::make_shared<PathService>());
  services.push_back(std::make_shared<CommandTableService>("event", Handlers{}));
  services.push_back(std::make_shared<CommandTableService>("window", Handlers{}));
  services.push_back(std::make_shared<CommandTableService>("webview", Handlers{}));
  services.push_back(std::make_shared<CommandTableService>(
      "app", Handlers{{"name", constant(app.name)},
                      {"version", constant(app.version)},
                      {"identifier", constant(app.identifier)}}));
  services.push_back(std::make_shared<CommandTableService>("resources", Handlers{}));
  services.push_back(std::make_shared<CommandTableService>("image", Handlers{}));
  services.push_back(std::make_shared<CommandTableService>("menu", Handlers{}));
  return services;
}

}  // namespace terranox_desktop_lib::services
