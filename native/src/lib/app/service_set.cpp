/*
 * Creates one instance of each native service and hands it to the registry as a shared pointer.
 * The log and dialog services receive the product name and the keyring receives the identifier.
 * Both values are turned into strings from the config constants.
 */
#include "app/service_set.h"

#include <memory>
#include <string>

#include "config/app_config.h"
#include "services/dialog/dialog_service.h"
#include "services/fs/fs_service.h"
#include "services/keyring/keyring_service.h"
#include "services/log/log_service.h"
#include "services/opener/opener_service.h"
#include "services/store/store_service.h"
#include "http/http_service.h"

namespace terranox_desktop_lib::app {

void register_services(runtime::ServiceRegistry& registry) {
  const std::string product(config::kProductName);
  registry.add(std::make_shared<services::LogService>(product));
  registry.add(std::make_shared<services::OpenerService>());
  registry.add(std::make_shared<services::StoreService>());
  registry.add(std::make_shared<http::HttpService>());
  registry.add(std::make_shared<services::DialogService>(product));
  registry.add(std::make_shared<services::FsService>());
  registry.add(std::make_shared<services::KeyringService>(std::string(config::kIdentifier)));
}

}  // namespace terranox_desktop_lib::app
