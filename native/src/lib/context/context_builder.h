#pragma once

#include "assets/embedded_file_table.h"
#include "context/app_context.h"

namespace terranox_desktop_lib {

// Builds the application context from the compiled-in constants and the
// embedded file table. Runs only as the body of the context-building thread
// (context::build_context_on_thread); a constant that does not parse is a
// fault.
context::AppContext run_inner(assets::EmbeddedFileTable table);

}  // namespace terranox_desktop_lib
