/*
 * Calls app::launch with an empty braced argument, and run never returns.
 */
#include "app/run.h"

#include "app/application.h"

namespace terranox_desktop_lib {

void run() { app::launch({}); }

}  // namespace terranox_desktop_lib
