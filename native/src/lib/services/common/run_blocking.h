#pragma once

#include <exception>
#include <functional>

#include "runtime/service.h"

namespace terranox_desktop_lib::services {

// Runs `work` on a worker thread and answers with its reply; a thrown
// exception becomes the rejected call's text.
inline void answer_on_worker(runtime::ServiceHost& host, runtime::Respond respond, std::function<runtime::Reply()> work) {
  host.spawn([respond = std::move(respond), work = std::move(work)] {
    try {
      respond(work());
    } catch (const std::exception& failure) {
      respond(runtime::Reply::error(failure.what()));
    }
  });
}

// The same, on the calling thread.
inline runtime::Reply answer_now(const std::function<runtime::Reply()>& work) {
  try {
    return work();
  } catch (const std::exception& failure) {
    return runtime::Reply::error(failure.what());
  }
}

}  // namespace terranox_desktop_lib::services
