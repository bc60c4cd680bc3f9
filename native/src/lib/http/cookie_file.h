#pragma once
// The ".cookies" file: created at set-up, read once, and rewritten whole
// (temp file + rename) by one writer at a time, the newest text winning.
// One that failed to load is moved aside before it is first rewritten.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::http {

inline constexpr std::string_view kCookieFileName = ".cookies";

// The largest file the jar can write: kMaxCookies records of at most
// kMaxCookieBytes of name and value, which the record holds twice at most
// once escaped, beside its domain, path, expiry and attributes. A larger
// file is not one of the jar's and is not read.
inline constexpr std::size_t kMaxCookieFileBytes = 32 * 1024 * 1024;

// Creates the folder with its parents and the file (0 bytes) when missing,
// clears away the atomic writer's leftover temp files, then reads the file.
// A file that cannot be a jar (not a regular file, larger than
// kMaxCookieFileBytes, unreadable) is logged and gives nothing. Throws
// std::runtime_error naming what failed when the folder or the file cannot
// be made or opened.
std::optional<std::string> open_cookie_file(const std::filesystem::path& file);

// Replaces the file's content through the shared atomic writer; what
// stands there is replaced whatever its kind. Throws std::runtime_error
// when it cannot.
void replace_file(const std::filesystem::path& file, std::string_view text);

class CookieJar;

class CookieFileWriter : public std::enable_shared_from_this<CookieFileWriter> {
 public:
  using Spawn = std::function<void(std::function<void()>)>;
  CookieFileWriter(std::filesystem::path file, Spawn spawn);

  // Reads the file into `jar` (see open_cookie_file), before any save. A
  // file that does not load, unless it is empty, is kept: the first write
  // moves it aside, beside the new one, before it takes its place.
  void load(CookieJar& jar);

  // Writes text on a worker; a text still waiting is replaced by it.
  void save(std::string text);
  // Writes text and returns when it is on disk (or the write failed); an
  // earlier write in flight finishes first.
  void save_and_wait(std::string text);

  const std::filesystem::path& file() const { return file_; }

 private:
  void drain();  // the worker: writes the newest text until none waits
  void write(const std::string& text);

  const std::filesystem::path file_;
  const Spawn spawn_;
  // What stands at the path failed to load and is not yet moved aside.
  std::atomic<bool> damaged_ = false;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::optional<std::string> pending_;
  bool writing_ = false;
};

}  // namespace terranox_desktop_lib::http
