/*
 * Tests the dialog service on a fake host whose dialogs answer at once. A chosen save path is
 * returned and added to the file scope, and a cancelled save answers null. Bad filters are refused
 * before any dialog opens. Messages take the product name given to the service as their default
 * title.
 */
#include "services/dialog/dialog_service.h"

#include <gtest/gtest.h>

#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

using testing::call_service;
using testing::json_call;

struct DialogServiceTest : testing::HostedService<DialogService> {
  // The product name passed here becomes the default message title.
  DialogServiceTest() : HostedService("Терранокс") {}
};

TEST_F(DialogServiceTest, SaveAnswersTheChosenPathAndAllowsWritingIt) {
  host.platform_.dialog.answer = std::filesystem::path("/media/usb/Отчёт 50-04-0080501-6165.pdf");
  const auto reply = call_service(
      service, json_call("save", {{"options",
                                   {{"defaultPath", "/home/anna/Отчёт 50-04-0080501-6165.pdf"},
                                    {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}}}}));
  ASSERT_FALSE(reply.is_error()) << reply.error_text();
  EXPECT_EQ(reply.as_json(), "/media/usb/Отчёт 50-04-0080501-6165.pdf");
  // Only the chosen path is allowed, not the default path that was offered.
  EXPECT_EQ(host.scopes_.files, (std::vector<std::filesystem::path>{"/media/usb/Отчёт 50-04-0080501-6165.pdf"}));

  ASSERT_EQ(host.platform_.dialog.saves.size(), 1u);
  const auto& request = host.platform_.dialog.saves[0];
  // No title option was given, so the request carries none.
  EXPECT_FALSE(request.title);
  EXPECT_EQ(request.default_path, std::filesystem::path("/home/anna/Отчёт 50-04-0080501-6165.pdf"));
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "PDF");
  EXPECT_EQ(request.filters[0].extensions, (std::vector<std::string>{"pdf"}));
  // The dialog ran through on_main_thread exactly once.
  EXPECT_EQ(host.on_main, 1);
}

TEST_F(DialogServiceTest, CancelledSaveAnswersNullAndAllowsNothing) {
  // The fake's answer is left unset, so its dialog reports a cancel.
  const auto reply = call_service(service, json_call("save", {{"options", {{"defaultPath", "Пакетная проверка.csv"}}}}));
  ASSERT_FALSE(reply.is_error());
  EXPECT_TRUE(reply.as_json().is_null());
  EXPECT_TRUE(host.scopes_.files.empty());
}

TEST_F(DialogServiceTest, BadFiltersAreRefusedBeforeAnyDialog) {
  const auto reply =
      call_service(service, json_call("save", {{"options", {{"filters", {{{"name", "PDF"}, {"extensions", "pdf"}}}}}}}));
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(reply.error_text(), "invalid args `extensions` for command `save`: expected a list of texts");
  EXPECT_TRUE(host.platform_.dialog.saves.empty());
}

TEST_F(DialogServiceTest, MessageUsesTheProductNameAsDefaultTitle) {
  EXPECT_TRUE(call_service(service, json_call("message", {{"message", "Готово"}})).as_json().is_null());
  EXPECT_EQ(host.platform_.dialog.messages, (std::vector<std::string>{"Терранокс: Готово"}));
  // "confirm" answers an error here, and "open" is an unknown command.
  EXPECT_TRUE(call_service(service, json_call("confirm", {{"message", "?"}})).is_error());
  EXPECT_EQ(call_service(service, json_call("open", {})).error_text(), "Command open not found");
}

}  // namespace
}  // namespace terranox_desktop_lib::services
