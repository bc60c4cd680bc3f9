#pragma once
// The service's hosts as the HTTP scope names them (ASCII form), taken
// from config/service.json when the program is built.

#include <string_view>

namespace terranox_desktop_lib::acl {

extern const std::string_view kApiHostAscii;
extern const std::string_view kParentDomainAscii;

}  // namespace terranox_desktop_lib::acl
