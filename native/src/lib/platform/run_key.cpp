/*
 * Fills 32 bytes from getrandom, retrying until every byte is set, then spells them as lower-case
 * hex.
 */
#include "platform/run_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fault/fault.h"

namespace terranox_desktop_lib::platform {

std::string make_run_key() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so the loop resumes at the gap; EINTR is retried
  // and any other error is fatal.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fault::fatal(std::string("no random bytes for the run key: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first: byte 0xa7 gives "a7".
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 0x0f]);
  }
  return key;
}

}  // namespace terranox_desktop_lib::platform
