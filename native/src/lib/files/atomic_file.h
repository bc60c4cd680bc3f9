#pragma once
// Replacing a file so that a crash never leaves half of it: the bytes go to
// a temporary file in the same folder (".<name>.tmp-" and twelve hex
// digits), are synced, and the temporary file is renamed over the target.
// The writer holds an flock on its temporary file until it is renamed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace terranox_desktop_lib::services {

struct WriteFailure {
  enum class Stage { open, write };
  Stage stage;
  int error;  // errno
  std::string text() const;  // the system's text for `error`
};

// The file keeps its permission bits when it existed; a new one gets
// read-write for everyone less the umask. Nothing when it worked.
std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes);

std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& target, std::string_view text);

// A process killed while writing leaves its temporary file behind. This
// removes those of `target`: regular files named exactly as the writer
// names them, none that a write still holds. Returns how many went.
std::size_t remove_leftover_temp_files(const std::filesystem::path& target);

}  // namespace terranox_desktop_lib::services
