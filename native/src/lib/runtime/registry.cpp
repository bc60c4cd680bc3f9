/*
 * Keeps services in a vector in registration order and runs each lifecycle step over them in that
 * order.
 */
#include "runtime/registry.h"

#include <algorithm>
#include <stdexcept>

namespace terranox_desktop_lib::runtime {

void ServiceRegistry::add(std::shared_ptr<Service> service) {
  if (!service) {
    throw std::invalid_argument("cannot register an empty service");
  }
  // The name is read before the pointer is moved into the list.
  const std::string name = service->name();
  // Dropping any earlier service of the same name keeps names unique, so find has at most one
  // match.
  std::erase_if(services_, [&](const auto& known) { return known->name() == name; });
  services_.push_back(std::move(service));
}

std::shared_ptr<Service> ServiceRegistry::find(std::string_view name) const {
  // A linear search by name; an unknown name gives null.
  const auto it = std::find_if(services_.begin(), services_.end(),
                               [&](const auto& known) { return known->name() == name; });
  return it == services_.end() ? nullptr : *it;
}

std::vector<std::string> ServiceRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(services_.size());
  for (const auto& service : services_) {
    out.push_back(service->name());
  }
  return out;
}

void ServiceRegistry::setup_all(ServiceHost& host) {
  for (const auto& service : services_) {
    try {
      service->setup(host);
    } catch (const std::exception& failure) {
      // Services before the failing one stay set up, and later ones are never reached.
      throw std::runtime_error("failed to set up plugin " + service->name() + ": " + failure.what());
    }
  }
}

std::vector<std::string> ServiceRegistry::init_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& service : services_) {
    for (auto& script : service->init_scripts()) {
      scripts.push_back(std::move(script));
    }
  }
  return scripts;
}

void ServiceRegistry::run_exit_handlers() {
  for (const auto& service : services_) {
    // No exception is caught here, so a handler that throws stops the handlers after it.
    service->on_exit();
  }
}

}  // namespace terranox_desktop_lib::runtime
