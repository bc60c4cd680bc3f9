#pragma once
// Where a save dialog opens. A proposed path whose folder exists is kept; a
// bare file name, or a path into a folder that is gone, goes to the folder
// the user saved to last in this run, else the Documents folder, else home.
// Never the process's working directory, which is wherever the program was
// started from.

#include <filesystem>
#include <optional>

#include "paths/folders.h"

namespace terranox_desktop_lib::platform {

class SaveFolder {
 public:
  // The path the dialog starts from; nothing only when no folder at all is
  // known (no home), and then the proposal as it came.
  std::optional<std::filesystem::path> place(const std::optional<std::filesystem::path>& proposed,
                                             const paths::Folders& folders) const;

  // Notes the folder of a chosen file.
  void remember(const std::filesystem::path& chosen);

 private:
  std::optional<std::filesystem::path> start(const paths::Folders& folders) const;

  std::filesystem::path last_;
};

}  // namespace terranox_desktop_lib::platform
