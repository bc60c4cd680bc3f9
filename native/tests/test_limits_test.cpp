// Every test that ctest runs has a time limit of its own: without one, a
// test stuck on a FIFO or a socket holds CI until its overall limit, and
// the whole run is lost.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace terranox_tests {
namespace {

std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(TestLimits, EveryRegisteredTestHasATimeout) {
  const auto listing = nlohmann::json::parse(
      run("'" TERRANOX_CTEST "' --show-only=json-v1 --test-dir '" TERRANOX_BUILD_DIR "' 2>/dev/null"), nullptr, false);
  ASSERT_TRUE(listing.is_object() && listing.contains("tests")) << "ctest gave no test list";
  std::vector<std::string> unlimited;
  for (const auto& test : listing["tests"]) {
    bool limited = false;
    for (const auto& property : test.value("properties", nlohmann::json::array())) {
      limited = limited || (property.value("name", "") == "TIMEOUT" && property["value"].is_number() &&
                            property["value"].get<double>() > 0);
    }
    if (!limited) unlimited.push_back(test.value("name", "?"));
  }
  EXPECT_GT(listing["tests"].size(), 1u);
  EXPECT_TRUE(unlimited.empty()) << unlimited.size() << " tests without a TIMEOUT, the first " << unlimited.front();
}

}  // namespace
}  // namespace terranox_tests
