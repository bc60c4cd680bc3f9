#pragma once
// The credential-store service "keyring": keeps and reads the API key in
// the desktop's credential store, under the application identifier.

#include <string>

#include "runtime/service.h"

namespace terranox_desktop_lib::services {

class KeyringService final : public runtime::Service {
 public:
  explicit KeyringService(std::string account);  // the application identifier

  std::string name() const override { return "keyring"; }
  void setup(runtime::ServiceHost& host) override { host_ = &host; }
  // set_api_key {key: text or null} -> null. The entry is replaced; null
  //   keeps an empty text, which reads back as "no key".
  // get_api_key {} -> the key text, or null when no entry exists.
  // Both run on a worker thread; the key is never logged.
  void invoke(runtime::Call call, runtime::Respond respond) override;

  runtime::Reply handle(const runtime::Call& call) const;

 private:
  std::string account_;
  runtime::ServiceHost* host_ = nullptr;
};

}  // namespace terranox_desktop_lib::services
