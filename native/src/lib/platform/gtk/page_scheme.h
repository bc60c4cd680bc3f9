#pragma once
// The page origin's custom scheme: embedded files for GET requests, the
// command bridge for POSTs to its reserved path.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bridge_protocol.h"

namespace terranox_desktop_lib::platform::gtk {

struct PageFile {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::vector<std::uint8_t> body;
};

// Request URL in, served (decompressed) file out.
using PageServer = std::function<PageFile(std::string_view url)>;

// One bridge call: its URL and headers in `head`, its body read only when
// `body` is asked; `answer` may run on any thread, once.
using BridgeEndpoint =
    std::function<void(BridgeRequest head, BodySource body, std::function<void(HttpAnswer)> answer)>;

// Registers the scheme on the context, secure and CORS-enabled.
void register_page_scheme(WebKitWebContext* context, PageServer server, BridgeEndpoint bridge);

}  // namespace terranox_desktop_lib::platform::gtk
