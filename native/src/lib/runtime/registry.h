#pragma once
// The registered native services, in registration order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/service.h"

namespace terranox_desktop_lib::runtime {

class ServiceRegistry {
 public:
  // A service registered under a name already taken replaces the earlier
  // one and moves to the end of the list.
  void add(std::shared_ptr<Service> service);

  std::shared_ptr<Service> find(std::string_view name) const;
  const std::vector<std::shared_ptr<Service>>& services() const { return services_; }
  std::vector<std::string> names() const;

  // Sets every service up in registration order; the first failure stops
  // and throws std::runtime_error naming the service and the cause.
  void setup_all(ServiceHost& host);

  // Every service's page scripts, in registration order.
  std::vector<std::string> init_scripts() const;

  // Exit handlers in registration order.
  void run_exit_handlers();

 private:
  std::vector<std::shared_ptr<Service>> services_;
};

}  // namespace terranox_desktop_lib::runtime
