/*
 * Builds an error reply whose text has its control characters escaped first.
 */
#include "runtime/service.h"
#include "text/control_escape.h"

namespace terranox_desktop_lib::runtime {

Reply Reply::error(std::string_view text) { return Reply(Error{text::escape_controls(text)}); }

}  // namespace terranox_desktop_lib::runtime
