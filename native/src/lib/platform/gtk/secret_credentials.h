#pragma once
// Secrets kept in the desktop's Secret Service, one item per account
// under a schema named after the application identifier.

#include <string>

#include "platform/platform.h"

namespace terranox_desktop_lib::platform::gtk {

class SecretCredentialStore final : public CredentialStore {
 public:
  explicit SecretCredentialStore(std::string identifier);
  ~SecretCredentialStore() override;

  Result keep(const std::string& account, const std::string& secret) override;
  Result read(const std::string& account) override;

 private:
  struct Schema;
  std::string identifier_;
  Schema* schema_;
};

}  // namespace terranox_desktop_lib::platform::gtk
