/*
 * Pins down the text format_store_json writes for a store: keys in sorted order, two-space
 * indentation, non-ASCII kept as UTF-8, and numbers spelled the way JavaScript's JSON.stringify
 * spells them. A golden settings document and a table of single values fix the exact bytes. A
 * third test, when node is available, compares every double of a large generated set against the
 * line node prints for it.
 */
#include "services/store/json_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>

#include "services/tests/fakes.h"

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
  // Keys come out sorted and empty containers stay on one line. The quotes and newline inside the
  // address are escaped, while 7.5 and 1741338303000 keep their plain spelling.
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
      {3e-7, "3e-7"},
      {-1.5e-7, "-1.5e-7"},
      {0.000001, "0.000001"},
      {1.25e-6, "0.00000125"},
      {1e16, "10000000000000000"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {18446744073709551615ull, "18446744073709551615"},
      {nlohmann::json::array({1, 2.5, "x"}), "[\n  1,\n  2.5,\n  \"x\"\n]"},
      {"tab\tcontrol\x01", "\"tab\\tcontrol\\u0001\""},
  };
  for (const auto& c : cases) {
    // dump() of the input names the failing case.
    EXPECT_EQ(format_store_json(c.value), c.text) << c.value.dump();
  }
}

// The page reads these files with JSON.parse and writes numbers with
// JSON.stringify; both sides agree on every double, not only the listed ones.
TEST(StoreFormat, DoublesMatchJavaScriptText) {
#ifndef TERRANOX_NODE
  // Without a node path set at build time the comparison cannot run.
  GTEST_SKIP() << "node not found";
#else
  // A fixed seed makes the generated doubles the same on every run.
  std::mt19937_64 random(20240611);
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) {
    // Raw 64-bit patterns spread over every exponent. NaN and infinities are dropped because
    // JSON.stringify writes null for them.
    const double x = std::bit_cast<double>(random());
    if (std::isfinite(x)) values.push_back(x);
  }
  // These are ordinary magnitudes, where short decimal forms are common.
  std::uniform_real_distribution<double> small(-1e4, 1e4);
  for (int i = 0; i < 1000; ++i) values.push_back(small(random));
  // Every power of ten in the double range is included, since that is where the notation switches
  // happen.
  for (int e = -307; e <= 308; ++e) values.push_back(std::stod("1e" + std::to_string(e)));
  // Extremes and both notation thresholds are added, plus 2^53 + 1, which is not representable and
  // rounds.
  for (const double x : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), 1e21, 1e-7,
                         9007199254740993.0, 0.1 + 0.2}) {
    values.push_back(x);
  }

  std::ostringstream script;
  // Each double travels as its bit pattern in hex, so node rebuilds the exact value with no
  // decimal conversion on the way.
  script << "const v = new DataView(new ArrayBuffer(8));\nfor (const h of [";
  // std::hex stays set on the stream, and BigInt parses the pattern without leading zeros.
  for (const double x : values) script << "'" << std::hex << std::bit_cast<std::uint64_t>(x) << "',";
  script << "]) { v.setBigUint64(0, BigInt('0x' + h)); console.log(JSON.stringify(v.getFloat64(0))); }\n";
  testing::TempFolder temp;
  const auto file = temp.path() / "numbers.js";
  testing::write_text(file, script.str());
  // node runs the script, and one line per value comes back through the pipe.
  std::FILE* pipe = ::popen((std::string(TERRANOX_NODE) + " " + file.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // A non-zero status means node failed, so its lines cannot be relied on.
  ASSERT_EQ(::pclose(pipe), 0);

  std::istringstream lines(out);
  std::string expected;
  std::size_t compared = 0, differing = 0;
  for (const double x : values) {
    // Lines follow the order of the values; running out of lines stops the test at once.
    ASSERT_TRUE(std::getline(lines, expected));
    ++compared;
    // Only the first ten mismatches are reported, but every one is counted.
    if (format_store_json(x) != expected && ++differing <= 10) {
      ADD_FAILURE() << "got " << format_store_json(x) << ", JavaScript writes " << expected;
    }
  }
  EXPECT_EQ(compared, values.size());
  EXPECT_EQ(differing, 0u);
#endif
}

}  // namespace
}  // namespace terranox_desktop_lib::services
