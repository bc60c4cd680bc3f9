#pragma once
// The application's native services, in registration order.

#include "runtime/registry.h"

namespace terranox_desktop_lib::app {

// log, opener, store, http, dialog, fs, keyring. Registering only records
// them; their set-ups run while the application is built.
void register_services(runtime::ServiceRegistry& registry);

}  // namespace terranox_desktop_lib::app
