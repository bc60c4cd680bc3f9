// "data:" URLs, their base64 and MIME types.

#include "http/data_url.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib::http;

// A text that fails to decode reaches only the three calls after the if block below, which return
// no check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = terranox_fuzz::as_text(data, size);
  // A decoded data: URL must carry a non-empty MIME type that normalising again leaves unchanged.
  if (auto decoded = decode_data_url(text)) {
    terranox_fuzz::check(!decoded->mime_type.empty(), "a data: URL has a MIME type");
    const auto again = normalise_mime_type(decoded->mime_type);
    terranox_fuzz::check(again == decoded->mime_type, "a serialised MIME type is stable");
  }
  (void)decode_data_url("data:" + std::string(text));
  (void)forgiving_base64_decode(text);
  (void)normalise_mime_type(text);
  return 0;
}
