/*
 * Runs a body on a freshly created POSIX thread with a chosen name and stack size, and blocks
 * until it finishes. thread_main receives a ThreadStart that lives on the caller's stack, names
 * the thread, runs the body, and turns any escaping exception into fault::fatal. Failures to set
 * up or start the thread go the same way through cannot_start.
 */
#include "context/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <new>
#include <system_error>

#include "context/context_builder.h"
#include "fault/fault.h"

namespace terranox_desktop_lib::context {
namespace {

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// Points at the caller's name and body. These pointers stay valid only because run_on_thread joins
// the thread before its locals go away.
struct ThreadStart {
  std::string_view name;
  const std::function<void()>* body;
};

void* thread_main(void* argument) {
  const auto* start = static_cast<const ThreadStart*>(argument);
  fault::name_this_thread(start->name);
  try {
    (*start->body)();
  } catch (const std::bad_alloc& e) {
    fault::fatal(std::string("memory allocation failed: ") + e.what());
  } catch (const std::exception& e) {
    fault::fatal(e.what());
  } catch (...) {
    fault::fatal("unknown failure on thread " + std::string(start->name));
  }
  return nullptr;
}

std::string stack_text(std::size_t size) {
  // Exact multiples of a MiB are shown in MiB: 8388608 gives "8MiB", while 8388609 gives "8388609
  // bytes".
  if (size % kMiB == 0) return std::to_string(size / kMiB) + "MiB";
  return std::to_string(size) + " bytes";
}

[[noreturn]] void cannot_start(std::size_t stack_size, int code) {
  fault::fatal("unable to create thread with " + stack_text(stack_size) + " stack: " + describe_system_error(code));
}

}  // namespace

std::string describe_system_error(int code) {
  const char* kind = strerrorname_np(code);
  return "system error " + std::to_string(code) + " (" + (kind != nullptr ? kind : "unknown") +
         "): " + std::generic_category().message(code);
}

void run_on_thread(std::string_view name, std::size_t stack_size, const std::function<void()>& body) {
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) cannot_start(stack_size, rc);
  if (int rc = pthread_attr_setstacksize(&attributes, stack_size); rc != 0) cannot_start(stack_size, rc);
  ThreadStart start{name, &body};
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (rc != 0) cannot_start(stack_size, rc);
  if (int joined = pthread_join(thread, nullptr); joined != 0) {
    fault::fatal("unable to join thread " + std::string(name) + ": " + describe_system_error(joined));
  }
}

void run_on_context_thread(const std::function<void()>& body) {
  run_on_thread(kContextThreadName, kContextThreadStackSize, body);
}

AppContext build_context_on_thread(assets::EmbeddedFileTable table) {
  // The table is captured by copy, so the lambda keeps its own copy for the thread.
  return run_on_context_thread_for([table] { return run_inner(table); });
}

}  // namespace terranox_desktop_lib::context
