/*
 * Checks decode_data_url against a table of data: URLs, each naming the URL, the media type
 * expected after parsing and the decoded body bytes. A null media type marks a URL the decoder
 * must reject. The cases cover percent and base64 forms, base64 with its padding left off or with
 * a space inside, spaces and letter case in the header, a missing or unknown type, a quoted
 * parameter holding a semicolon, a fragment, and malformed escapes kept as text.
 */
#include "http/data_url.h"

#include <gtest/gtest.h>

namespace terranox_desktop_lib::http {
namespace {

// One table row; body is a std::string so expected bytes such as the two-byte UTF-8 sequence are
// compared exactly.
struct DataCase {
  const char* url;
  const char* mime;  // nullptr: not a data: URL
  std::string body;
};

TEST(DataUrl, DecodesPercentAndBase64Forms) {
  const std::vector<DataCase> cases = {
      {"data:,Hello%2C%20World%21", "text/plain;charset=US-ASCII", "Hello, World!"},
      {"data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==", "text/plain", "Hello, World!"},
      {"data:text/plain;base64,SGVsbG8sIFdvcmxkIQ", "text/plain", "Hello, World!"},
      {"data:text/plain ; BASE64,SGV sbG8=", "text/plain", "Hello"},
      {"data:;base64,SGk=", "text/plain;charset=US-ASCII", "Hi"},
      {"data:;charset=utf-8,%D0%BF", "text/plain;charset=utf-8", "\xD0\xBF"},
      {"DATA:Text/HTML;Charset=\"UTF-8\",<b>x</b>", "text/html;charset=UTF-8", "<b>x</b>"},
      {"data:application/json,{\"a\":1}#frag", "application/json", "{\"a\":1}"},
      {"data:text/plain;a=\"b;c\",x", "text/plain;a=\"b;c\"", "x"},
      {"data:nonsense,x", "text/plain;charset=US-ASCII", "x"},
      {"data:,%zz%4", "text/plain;charset=US-ASCII", "%zz%4"},
      {"data:text/plain;base64,a", nullptr, ""},
      {"data:text/plain;base64,ab*c", nullptr, ""},
      {"data:text/plain", nullptr, ""},
  };
  for (const auto& c : cases) {
    auto decoded = decode_data_url(c.url);
    // A rejected URL is checked only for failing; its body field stays empty and is not read.
    if (c.mime == nullptr) {
      EXPECT_FALSE(decoded) << c.url;
      continue;
    }
    ASSERT_TRUE(decoded) << c.url;
    EXPECT_EQ(decoded->mime_type, c.mime) << c.url;
    // The decoded body is a byte container, so it is copied into a string to compare with the
    // expected text.
    EXPECT_EQ(std::string(decoded->body.begin(), decoded->body.end()), c.body) << c.url;
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::http
