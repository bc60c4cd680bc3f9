#pragma once

#include <string_view>

namespace terranox_desktop_lib::http {

// The public root certificate authorities compiled into the program (PEM).
std::string_view compiled_root_certificates();

}  // namespace terranox_desktop_lib::http
