/*
 * Checks percent_decode over whole strings. Valid escapes, in either letter case, decode to UTF-8
 * text. A cut-short or non-hex escape, or bytes that are not well-formed UTF-8 (overlong and
 * surrogate forms included), give nullopt.
 */
#include "services/common/percent.h"

#include <gtest/gtest.h>

namespace terranox_desktop_lib::services {
namespace {

TEST(PercentDecode, UndoesUriComponentEncoding) {
  struct Case {
    std::string encoded;
    std::optional<std::string> decoded;
  };
  const std::vector<Case> cases = {
      {"%2Fhome%2Fanna%2F%D0%9E%D1%82%D1%87%D1%91%D1%82%2050-04.pdf", "/home/anna/Отчёт 50-04.pdf"},
      {"plain.txt", "plain.txt"},
      {"a%20b%2a", "a b*"},
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"%zz", std::nullopt},
      {"end%4", std::nullopt},
      {"%FF%FE", std::nullopt},    // not UTF-8 once decoded
      {"%C0%AF", std::nullopt},    // overlong "/"
      {"%ED%A0%80", std::nullopt}, // a surrogate
      {"", ""},
  };
  // Streaming the input into the failure message names the case that differs.
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.encoded), c.decoded) << c.encoded;
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::services
