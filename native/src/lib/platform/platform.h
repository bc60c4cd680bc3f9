#pragma once
// The seam between the native services and the desktop they run on. The
// services see only these interfaces; platform/gtk implements them for
// Linux, and tests answer them with fakes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace terranox_desktop_lib::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct SaveDialogRequest {
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_path;  // folder, or folder/file name
  std::vector<FileFilter> filters;
};

enum class MessageKind { info, warning, error };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shown on the main thread; the answer comes on any thread: the chosen
  // file, or nothing when the user cancelled.
  virtual void save(SaveDialogRequest request,
                    std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void message(std::string title, std::string text, MessageKind kind,
                       std::function<void()> done) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands a file, or a URL, to the desktop's default application. Returns
  // the one-line failure text, or nothing on success.
  virtual std::optional<std::string> open_path(const std::filesystem::path& path,
                                               const std::optional<std::string>& program) = 0;
  virtual std::optional<std::string> open_url(const std::string& url,
                                              const std::optional<std::string>& program) = 0;
  virtual std::optional<std::string> reveal(const std::filesystem::path& path) = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  struct Result {
    bool ok = true;
    std::optional<std::string> secret;  // read: nothing when no entry exists
    std::string error;                  // one line when !ok
  };
  // Blocking; called on worker threads.
  virtual Result keep(const std::string& account, const std::string& secret) = 0;
  virtual Result read(const std::string& account) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Dialogs& dialogs() = 0;
  virtual Opener& opener() = 0;
  virtual CredentialStore& credentials() = 0;
};

}  // namespace terranox_desktop_lib::platform
