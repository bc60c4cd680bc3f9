/*
 * Moves std::function tasks onto GLib's default main context: each task is copied to the heap, run
 * once by run_task and freed by drop_task.
 */
#include "platform/gtk/main_thread.h"

#include <glib.h>

namespace terranox_desktop_lib::platform::gtk {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // One run per task; removing the source makes GLib call drop_task.
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> task) {
  // With the default context, GLib runs the task at once when the calling thread owns it, and
  // otherwise queues it at default priority.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                             drop_task);
}

void post_to_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), drop_task);
}

}  // namespace terranox_desktop_lib::platform::gtk
