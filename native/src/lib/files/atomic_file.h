#pragma once
// Replacing a file so that a crash never leaves half of it: the bytes go to
// a temporary file in the same folder (".<name>.tmp-" and twelve hex
// digits, the name cut short so that the whole stays within the system's
// 255 bytes), are synced, and the temporary file is renamed over the
// target. The writer holds an flock on its temporary file until it is
// renamed. What a killed write left behind goes through
// remove_leftover_temp_files, which the owner of the file calls once a run
// (see leftover_cleanup.h): a write never lists its folder.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::files {

struct WriteFailure {
  // not_regular: the target exists and is a FIFO, socket, device or folder.
  // open: the temporary file could not be made, or (for a file the user
  // names) the target could not be opened for writing.
  enum class Stage { not_regular, open, write };
  Stage stage;
  int error;  // errno; EISDIR for a folder refused as not regular, else 0 for not_regular
  // The system's text for `error`, or "not a regular file" when there is none.
  std::string text() const;
};

// Whose target it is. A file the user names is written only where a plain
// write could write it: what is not a regular file is refused (renaming over
// a socket or a device node would silently drop it), and so is a file that
// cannot be opened for writing (read-only, say), which the rename would
// replace all the same. A file of the application's own (a store, the cookie
// jar) that is not a regular file counts as damaged, and a regular file
// takes its place.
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

// Whether `name` is named as the writer names a temporary file of some
// target, which a clean-up of that target may remove.
bool is_temp_file_name(std::string_view name);

// The most bytes of a target's name that its temporary files repeat: a
// longer name is cut there (never inside a UTF-8 sequence), so targets that
// share their first bytes share the names of their leftovers.
inline constexpr std::size_t kLongestNameInTempName =
    static_cast<std::size_t>(NAME_MAX) - std::string_view("..tmp-0123456789ab").size();

}  // namespace terranox_desktop_lib::files
