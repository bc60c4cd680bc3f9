#pragma once
// Path helpers behind the path service's commands (POSIX paths). Each
// throws std::runtime_error with a one-line text when there is no answer.

#include <string>
#include <string_view>
#include <vector>

namespace terranox_desktop_lib::services::path_functions {

std::string basename(std::string_view path, std::string_view strip_extension = {});
std::string dirname(std::string_view path);
std::string extname(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string normalize(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace terranox_desktop_lib::services::path_functions
