/*
 * Checks that make_core_services returns its services in set-up order and that the app service
 * answers name, version and identifier from the values it was built with, while refusing other
 * commands. The path_functions helpers are checked against a table of inputs, some of which must
 * throw. PathService is set up on a fake host and resolves base directories against that host's
 * folders, answering argument errors in the service's standard wording.
 */
#include "services/core/core_services.h"

#include <gtest/gtest.h>

#include "services/core/path_functions.h"
#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

using testing::call_service;
using testing::json_call;

TEST(CoreServices, NamesInSetUpOrderAndTheAppCommands) {
  const auto services = make_core_services({"Терранокс", "0.1.2", "ru.glenvarrow.terranox"});
  std::vector<std::string> names;
  for (const auto& service : services) names.push_back(service->name());
  EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu"}));

  // Index 4 is "app" in the order asserted above, and index 6 is "image".
  auto& app = *services[4];
  EXPECT_EQ(call_service(app, json_call("name", {})).as_json(), "Терранокс");
  EXPECT_EQ(call_service(app, json_call("version", {})).as_json(), "0.1.2");
  EXPECT_EQ(call_service(app, json_call("identifier", {})).as_json(), "ru.glenvarrow.terranox");
  EXPECT_EQ(call_service(app, json_call("bundle_type", {})).error_text(), "Command bundle_type not found");
  EXPECT_EQ(call_service(*services[6], json_call("new", {})).error_text(), "Command new not found");
}

TEST(PathFunctions, Table) {
  namespace pf = path_functions;
  EXPECT_EQ(pf::basename("/a/b/report.pdf"), "report.pdf");
  EXPECT_EQ(pf::basename("/a/b/report.pdf", ".pdf"), "report");
  EXPECT_EQ(pf::basename("/a/b/"), "b");
  // The root has no name to give and a bare name has no parent, so these throw instead of
  // answering an empty text.
  EXPECT_THROW(pf::basename("/"), std::runtime_error);
  EXPECT_EQ(pf::dirname("/a/b/report.pdf"), "/a/b");
  EXPECT_EQ(pf::dirname("/a/b/"), "/a");
  EXPECT_EQ(pf::dirname("/a"), "/");
  EXPECT_THROW(pf::dirname("/"), std::runtime_error);
  EXPECT_THROW(pf::dirname("file"), std::runtime_error);
  EXPECT_EQ(pf::extname("archive.tar.gz"), "gz");
  EXPECT_THROW(pf::extname("README"), std::runtime_error);
  EXPECT_THROW(pf::extname(".bashrc"), std::runtime_error);
  // A ".." part cancels the part before it, and an absolute part starts the join again, as the
  // next line shows.
  EXPECT_EQ(pf::join({"/home", "anna", "../bob", "x.txt"}), "/home/bob/x.txt");
  EXPECT_EQ(pf::join({"a", "/abs", "b"}), "/abs/b");
  EXPECT_EQ(pf::normalize("/a/./b//c/../d/"), "/a/b/d");
  // A leading ".." has nothing to cancel and stays, and an empty path normalizes to ".".
  EXPECT_EQ(pf::normalize("../x"), "../x");
  EXPECT_EQ(pf::normalize(""), ".");
  EXPECT_TRUE(pf::is_absolute("/x"));
  EXPECT_FALSE(pf::is_absolute("x/y"));
}

TEST(PathService, ResolvesFoldersAndAnswersArgumentErrors) {
  testing::TempFolder temp;
  testing::FakeHost host(temp.path());
  PathService path;
  path.setup(host);
  // In the fake host's folders, the first code resolves to its data folder and the second to its
  // home folder with the path appended.
  EXPECT_EQ(call_service(path, json_call("resolve_directory", {{"directory", 14}})).as_json(),
            (temp.path() / "data").string());
  EXPECT_EQ(call_service(path, json_call("resolve_directory", {{"directory", 21}, {"path", "a/b"}})).as_json(),
            (temp.path() / "home" / "a" / "b").string());
  // A code the service knows but the host has no folder for answers "unknown path", while an
  // unknown code is an argument error.
  EXPECT_EQ(call_service(path, json_call("resolve_directory", {{"directory", 1}})).error_text(), "unknown path");
  EXPECT_EQ(call_service(path, json_call("resolve_directory", {{"directory", 99}})).error_text(),
            "invalid args `directory` for command `resolve_directory`: unknown base directory");
  EXPECT_EQ(call_service(path, json_call("join", {{"paths", {"a", "b"}}})).as_json(), "a/b");
  EXPECT_EQ(call_service(path, json_call("basename", {})).error_text(),
            "invalid args `path` for command `basename`: missing required key path");
  EXPECT_EQ(call_service(path, json_call("resolve", {})).error_text(), "Command resolve not found");
}

}  // namespace
}  // namespace terranox_desktop_lib::services
