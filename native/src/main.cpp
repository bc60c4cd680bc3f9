/*
 * Process entry point, which hands control to the library's run function.
 */
#include "app/run.h"

namespace terranox_desktop {

int main() {
  terranox_desktop_lib::run();
}

}  // namespace terranox_desktop

int main() {
  terranox_desktop::main();
}
