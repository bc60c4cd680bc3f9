#include "services/store/json_format.h"

#include <gtest/gtest.h>

namespace terranox_desktop_lib::services {
namespace {

TEST(StoreFormat, SettingsFileGoldenBytes) {
  const auto settings = nlohmann::json::parse(R"({
    "withEgrn": true,
    "saveDir": "/home/анна/Отчёты",
    "base": "https://api.example.test",
    "history": [
      {"status_label": "Нет рисков", "score": 7.5, "level": "green", "cad": "50:04:0080501:6165",
       "at": 1741338303000, "address": "обл. Московская, \"Лесная\" 1\n"},
      {"status_label": "", "score": null, "level": "", "cad": "77:01:0001008:1013", "at": 1741338300000,
       "address": ""}
    ],
    "empty": {"list": [], "object": {}}
  })");
  const std::string expected =
      "{\n"
      "  \"base\": \"https://api.example.test\",\n"
      "  \"empty\": {\n"
      "    \"list\": [],\n"
      "    \"object\": {}\n"
      "  },\n"
      "  \"history\": [\n"
      "    {\n"
      "      \"address\": \"обл. Московская, \\\"Лесная\\\" 1\\n\",\n"
      "      \"at\": 1741338303000,\n"
      "      \"cad\": \"50:04:0080501:6165\",\n"
      "      \"level\": \"green\",\n"
      "      \"score\": 7.5,\n"
      "      \"status_label\": \"Нет рисков\"\n"
      "    },\n"
      "    {\n"
      "      \"address\": \"\",\n"
      "      \"at\": 1741338300000,\n"
      "      \"cad\": \"77:01:0001008:1013\",\n"
      "      \"level\": \"\",\n"
      "      \"score\": null,\n"
      "      \"status_label\": \"\"\n"
      "    }\n"
      "  ],\n"
      "  \"saveDir\": \"/home/анна/Отчёты\",\n"
      "  \"withEgrn\": true\n"
      "}";
  EXPECT_EQ(format_store_json(settings), expected);
}

TEST(StoreFormat, NumbersAndEmptyValues) {
  struct Case {
    nlohmann::json value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {nlohmann::json::object(), "{}"},
      {nlohmann::json::array(), "[]"},
      {10, "10"},
      {-3, "-3"},
      {10.0, "10"},
      {-0.0, "0"},
      {1741338303000.0, "1741338303000"},
      {0.1, "0.1"},
      {7.25, "7.25"},
      {1e300, "1e+300"},
      {18446744073709551615ull, "18446744073709551615"},
      {nlohmann::json::array({1, 2.5, "x"}), "[\n  1,\n  2.5,\n  \"x\"\n]"},
      {"tab\tcontrol\x01", "\"tab\\tcontrol\\u0001\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_store_json(c.value), c.text) << c.value.dump();
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::services
