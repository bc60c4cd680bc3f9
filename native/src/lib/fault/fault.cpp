#include "fault/fault.h"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "text/control_escape.h"

namespace terranox_desktop_lib::fault {

void name_this_thread(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

void fatal(std::string_view message, std::source_location where) {
  std::array<char, 32> thread_name{};
  if (pthread_getname_np(pthread_self(), thread_name.data(), thread_name.size()) != 0) {
    thread_name[0] = '\0';
  }
  std::fprintf(stderr, "\nthread '%s' faulted at %s:%u:\n", thread_name[0] != '\0' ? thread_name.data() : "<unnamed>",
               where.file_name(), static_cast<unsigned>(where.line()));
  // The message may carry outside text (a folder from the environment, a
  // file's name): it stays one line and cannot drive the terminal. Short of
  // memory, every byte outside printable ASCII is shown as "?".
  try {
    const std::string shown = text::escape_controls(message);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
  } catch (const std::bad_alloc&) {
    for (const char c : message) std::fputc(c >= 0x20 && c <= 0x7E ? c : '?', stderr);
  }
  std::fputs("\nrun under a debugger (gdb -ex run --args ...) for a backtrace\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace terranox_desktop_lib::fault
