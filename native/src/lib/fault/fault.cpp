#include "fault/fault.h"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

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
  std::fprintf(stderr, "\nthread '%s' faulted at %s:%u:\n%.*s\nrun under a debugger (gdb -ex run --args ...) for a backtrace\n",
               thread_name[0] != '\0' ? thread_name.data() : "<unnamed>", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace terranox_desktop_lib::fault
