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

namespace terranox_desktop_lib::files {

struct WriteFailure {
  // not_regular: the target exists and is a FIFO, socket, device or folder.
  enum class Stage { not_regular, open, write };
  Stage stage;
  int error;  // errno; 0 for not_regular
  std::string text() const;  // the system's text for `error`, or "not a regular file"
};

// What to do when the target exists but is not a regular file. A file the
// user names is refused: renaming over a socket or a device node would
// silently drop it. A file of the application's own (a store, the cookie
// jar) counts as damaged and a regular file takes its place.
enum class NonRegularTarget { refuse, replace };

// The file keeps its permission bits when it existed as a regular file; a
// new one gets read-write for everyone less the umask. Nothing when it
// worked.
std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes,
                                                  NonRegularTarget non_regular = NonRegularTarget::refuse);

std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& target, std::string_view text,
                                                  NonRegularTarget non_regular = NonRegularTarget::refuse);

// A process killed while writing leaves its temporary file behind. This
// removes those of `target`: regular files named exactly as the writer
// names them, none that a write still holds. Returns how many went.
std::size_t remove_leftover_temp_files(const std::filesystem::path& target);

}  // namespace terranox_desktop_lib::files
