#pragma once
// Files and links go to the desktop's default handlers through GIO.

#include "platform/platform.h"

namespace terranox_desktop_lib::platform::gtk {

class GioOpener final : public Opener {
 public:
  std::optional<std::string> open_path(const std::filesystem::path& path,
                                       const std::optional<std::string>& program) override;
  std::optional<std::string> open_url(const std::string& url, const std::optional<std::string>& program) override;
  // Opens the folder that holds the path.
  std::optional<std::string> reveal(const std::filesystem::path& path) override;
};

}  // namespace terranox_desktop_lib::platform::gtk
