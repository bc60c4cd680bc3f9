/*
 * Stores and looks up passwords in the Secret Service through libsecret's blocking calls. It uses
 * a schema named after the identifier with a single string attribute, the account. keep writes to
 * the default collection under a label built from the identifier and the account. read looks an
 * item up by account. Failures come back as a Result with ok false and one line of error text.
 */
#include "platform/gtk/secret_credentials.h"

#include <libsecret/secret.h>

#include "text/ascii.h"

namespace terranox_desktop_lib::platform::gtk {

// The schema's name points into identifier_, so this schema is only valid while the store and its
// identifier_ are alive.
struct SecretCredentialStore::Schema {
  SecretSchema value{};
};

namespace {

constexpr const char* kAccountAttribute = "account";

// Frees the error and returns its message on one line, or "unknown error" when there is no error
// or message.
std::string one_line(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text::one_line(std::move(text));
}

}  // namespace

SecretCredentialStore::SecretCredentialStore(std::string identifier)
    : identifier_(std::move(identifier)), schema_(new Schema) {
  schema_->value.name = identifier_.c_str();
  schema_->value.flags = SECRET_SCHEMA_NONE;
  schema_->value.attributes[0] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  // The null-named entry ends the attribute list.
  schema_->value.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
}

SecretCredentialStore::~SecretCredentialStore() { delete schema_; }

CredentialStore::Result SecretCredentialStore::keep(const std::string& account, const std::string& secret) {
  // For identifier "app" and account "main" the item label is "app (main)".
  const std::string label = identifier_ + " (" + account + ")";
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(&schema_->value, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     secret.c_str(), nullptr, &error, kAccountAttribute,
                                                     account.c_str(), nullptr);
  Result result;
  if (!stored) {
    result.ok = false;
    result.error = "cannot store the secret: " + one_line(error);
  }
  return result;
}

CredentialStore::Result SecretCredentialStore::read(const std::string& account) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(&schema_->value, nullptr, &error, kAccountAttribute, account.c_str(),
                                             nullptr);
  Result result;
  // The error is checked first: a failed lookup is reported even if it also returned a value,
  // which is then freed.
  if (error != nullptr) {
    result.ok = false;
    result.error = "cannot read the secret: " + one_line(error);
    if (found) secret_password_free(found);
    return result;
  }
  // A null result without an error means there is no item; the result stays ok with no secret.
  if (found != nullptr) {
    result.secret = std::string(found);
    secret_password_free(found);
  }
  return result;
}

}  // namespace terranox_desktop_lib::platform::gtk
