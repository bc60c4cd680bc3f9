/*
 * Checks ServiceRegistry's ordering rules with recording services: adding a name again replaces
 * the service and moves it to the end, setup and exit handlers run in registration order, and the
 * first setup failure stops the rest and is rethrown naming the service.
 */
#include "runtime/registry.h"

#include <gtest/gtest.h>

#include "paths/folders.h"
#include "runtime/tests/fake_service.h"

namespace terranox_desktop_lib::runtime {
namespace {

using testing::Journal;
using testing::RecordingService;

// A host for setup only: scopes and platform throw if any service asks for them, and spawned or
// main-thread tasks run at once on the caller's thread.
class UnusedHost : public ServiceHost {
 public:
  const paths::Folders& folders() const override { return folders_; }
  Scopes& scopes() override { throw std::logic_error("no scopes"); }
  platform::Platform& platform() override { throw std::logic_error("no platform"); }
  void spawn(std::function<void()> task) override { task(); }
  void on_main_thread(std::function<void()> task) override { task(); }
  std::string_view identifier() const override { return "test.identifier"; }

 private:
  paths::Folders folders_;
};

struct RegistryTest : ::testing::Test {
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  ServiceRegistry registry;
  void add(const std::string& name, const std::string& tag = "", const std::string& failure = "") {
    registry.add(std::make_shared<RecordingService>(name, journal, tag, failure));
  }
};

TEST_F(RegistryTest, KeepsRegistrationOrderAndMovesAReplacementToTheEnd) {
  add("log");
  add("opener");
  add("store", "#1");
  add("http");
  // The second store replaces the first, so store#1 is gone from names and scripts and store now
  // sits after http.
  add("store", "#2");
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"log", "opener", "http", "store"}));
  EXPECT_EQ(registry.init_scripts(),
            (std::vector<std::string>{"script log", "script opener", "script http", "script store#2"}));
  ASSERT_TRUE(registry.find("store"));
  EXPECT_FALSE(registry.find("tray"));
}

TEST_F(RegistryTest, SetsUpAndExitsInRegistrationOrder) {
  add("log");
  add("store");
  add("fs");
  UnusedHost host;
  registry.setup_all(host);
  registry.run_exit_handlers();
  EXPECT_EQ(journal->lines, (std::vector<std::string>{"setup log", "setup store", "setup fs", "exit log",
                                                      "exit store", "exit fs"}));
}

TEST_F(RegistryTest, FirstFailingSetupStopsAndNamesTheService) {
  add("log");
  // http logs its setup and then throws; fs after it is never set up, and the registry wraps the
  // text as "failed to set up plugin http: ...".
  add("http", "", "cannot create cache folder /x: Permission denied");
  add("fs");
  UnusedHost host;
  try {
    registry.setup_all(host);
    FAIL() << "set-up should have failed";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "failed to set up plugin http: cannot create cache folder /x: Permission denied");
  }
  EXPECT_EQ(journal->lines, (std::vector<std::string>{"setup log", "setup http"}));
}

}  // namespace
}  // namespace terranox_desktop_lib::runtime
