#pragma once

#include <cstddef>
#include <string_view>

namespace terranox_desktop_lib::text {

// Deep enough for any document this application writes or is sent, shallow
// enough that recursive walks over the parsed value (dump, compare, copy)
// stay far from the end of a worker thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when no array or object in the JSON text nests deeper than `limit`.
// Brackets inside strings do not count; the scan stops at the first level
// past the limit, so a hostile document costs no more than that.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

}  // namespace terranox_desktop_lib::text
