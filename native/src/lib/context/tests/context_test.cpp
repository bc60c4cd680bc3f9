/*
 * Tests the context thread: its name and 8 MiB stack, a move-only result coming back, the text of
 * system errors, fatal exits for a throwing body or an unstartable thread, and a full context
 * built from the embedded table.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "context/context_builder.h"
#include "context/context_thread.h"

namespace terranox_desktop_lib::context {
namespace {

TEST(ContextThreadTest, BodyRunsOnANamedThreadWithAn8MiBStack) {
  const pthread_t caller = pthread_self();
  bool ran = false;
  bool other_thread = false;
  std::size_t stack_size = 0;
  std::array<char, 32> name{};
  run_on_context_thread([&] {
    ran = true;
    other_thread = pthread_equal(pthread_self(), caller) == 0;
    pthread_attr_t attributes;
    // A failing ASSERT here returns only from the lambda. The EXPECTs after run_on_context_thread
    // then report the values that were never set.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attributes, &stack_size), 0);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name.data(), name.size());
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack_size, std::size_t{8} * 1024 * 1024);
  EXPECT_STREQ(name.data(), "context-build");
}

TEST(ContextThreadTest, ResultIsMovedOut) {
  // A unique_ptr cannot be copied, so getting one back shows the result is moved out of the
  // optional.
  auto owned = run_on_context_thread_for([] { return std::make_unique<std::string>("built"); });
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(*owned, "built");
}

TEST(ContextThreadTest, SystemErrorDescriptionHasCodeKindAndText) {
  // These numbers and texts are the ones Linux with glibc gives.
  EXPECT_EQ(describe_system_error(EAGAIN), "system error 11 (EAGAIN): Resource temporarily unavailable");
  EXPECT_EQ(describe_system_error(ENOMEM), "system error 12 (ENOMEM): Cannot allocate memory");
}

using ContextThreadDeathTest = ::testing::Test;

TEST_F(ContextThreadDeathTest, FailureOnTheThreadEndsTheProcessWithItsMessage) {
  // The threadsafe style re-runs the test binary for each death check, which suits a process that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern follows fault::fatal's report: a header naming the thread, then the message on its
  // own line.
  EXPECT_DEATH(run_on_context_thread([] { throw std::runtime_error("version does not parse"); }),
               "thread 'context-build' faulted at .*\nversion does not parse\n");
  EXPECT_DEATH(run_on_context_thread([] { throw std::bad_alloc(); }),
               "context-build.*\nmemory allocation failed");
}

TEST_F(ContextThreadDeathTest, ThreadThatCannotStartEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No system can map a stack of 1 PiB.
  EXPECT_DEATH(run_on_thread("too-big", std::size_t{1} << 50, [] {}),
               "unable to create thread with 1073741824MiB stack: system error [0-9]+ \\(E[A-Z]+\\): ");
}

TEST(ContextBuilderTest, ContextComesBackWhole) {
  AppContext context = build_context_on_thread(assets::embedded_file_table());

  EXPECT_EQ(context.config.identifier, "ru.glenvarrow.terranox");
  ASSERT_NE(context.config.window("main"), nullptr);
  EXPECT_EQ(context.config.window("main")->width, 1180);

  ASSERT_NE(context.assets, nullptr);
  auto page = context.assets->get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->empty());
  EXPECT_EQ(context.assets->script_hashes("/index.html").size(), 1u);

  ASSERT_TRUE(context.default_window_icon.has_value());
  // The address matches the constant array, so the icon refers to those pixels rather than holding
  // its own.
  EXPECT_EQ(context.default_window_icon->rgba.data(), config::default_icon_rgba().data());
  EXPECT_EQ(context.default_window_icon->width, 32u);
  EXPECT_FALSE(context.app_icon.has_value());

  EXPECT_EQ(context.package_info.version, (config::SemVer{0, 1, 2, "", ""}));
  EXPECT_EQ(context.package_info.packageName, "terranox-desktop");

  EXPECT_FALSE(context.permission_tables.catalogue().empty());
  EXPECT_FALSE(context.permission_tables.allowed_commands().empty());
  EXPECT_FALSE(context.plugin_global_api_scripts.has_value());

  // Handed over whole: moving leaves the new owner with everything.
  AppContext moved = std::move(context);
  // This time the page is looked up without the leading slash, and the test expects that form to
  // find it too.
  EXPECT_TRUE(moved.assets->get("index.html").has_value());
}

}  // namespace
}  // namespace terranox_desktop_lib::context
