/*
 * Exposes a byte array linked in from elsewhere in the build as a read-only text view of the
 * compiled-in root certificate bundle.
 */
#include "http/root_certificates.h"

#include <cstddef>

namespace terranox_desktop_lib::http {
namespace generated {
extern const unsigned char kRootCertificates[];
extern const std::size_t kRootCertificatesSize;
}  // namespace generated

std::string_view compiled_root_certificates() {
  return {reinterpret_cast<const char*>(generated::kRootCertificates),
          generated::kRootCertificatesSize};
}

}  // namespace terranox_desktop_lib::http
