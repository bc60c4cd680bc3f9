/*
 * Reads the jar file once and rewrites it whole from a worker. save and save_and_wait share
 * mutex_, pending_ and writing_: pending_ holds only the newest text, and writing_ lets one drain
 * run at a time, so writes never overlap. Before its first replacement, a file that load marked
 * damaged is moved aside.
 */
#include "http/cookie_file.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <spdlog/spdlog.h>

#include "files/atomic_file.h"
#include "files/damaged_file.h"
#include "files/regular_file.h"
#include "http/cookie_jar.h"

namespace terranox_desktop_lib::http {

// With the limits this is 3000 × (2 × 4096 + 2048) = 30,720,000 bytes, under the 33,554,432 of
// kMaxCookieFileBytes, so a file the jar writes is never refused as too large when it is read
// back.
static_assert(kMaxCookieFileBytes >= kMaxCookies * (2 * kMaxCookieBytes + 2048),
              "every jar the limits allow fits in the file");

std::optional<std::string> open_cookie_file(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    throw std::runtime_error("cannot create the cache folder " + file.parent_path().string() +
                             ": " + ec.message());
  }
  // Left by a process that ended while writing the jar.
  files::remove_leftover_temp_files(file);
  auto content = files::read_regular_file(file, {.create = true, .limit = kMaxCookieFileBytes});
  if (!content.failure) return std::move(content.bytes);
  const auto& failure = *content.failure;
  // Failing to open, or finding a directory at the path, throws; any other failure, such as a file
  // over the limit, only gives nothing, which load takes as a damaged file.
  if (failure.reason == files::FileFailure::Reason::open || failure.error == EISDIR) {
    throw std::runtime_error("cannot open the cookie file " + file.string() + ": " + failure.why());
  }
  spdlog::warn("cookie file {} cannot be read ({}); starting with an empty jar", file.string(),
               failure.why());
  return std::nullopt;
}

void replace_file(const std::filesystem::path& file, std::string_view text) {
  if (auto failure = files::write_file_atomically(file, text, files::NonRegularTarget::replace)) {
    throw std::runtime_error("cannot replace " + file.string() + ": " + failure->text());
  }
}

CookieFileWriter::CookieFileWriter(std::filesystem::path file, Spawn spawn)
    : file_(std::move(file)), spawn_(std::move(spawn)) {}

void CookieFileWriter::load(CookieJar& jar) {
  const auto text = open_cookie_file(file_);
  if (!text) {
    damaged_ = true;
    return;
  }
  // An empty file is the first start's, with nothing in it to keep.
  if (!jar.load_file_text(*text) && !text->empty()) {
    spdlog::warn("cookie jar {} is not readable as a jar; starting with an empty one", file_.string());
    damaged_ = true;
  }
}

void CookieFileWriter::save(std::string text) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(text);
    // Only a caller that finds no drain running starts one; the others just replace pending_,
    // which the running drain picks up before it stops.
    if (!writing_) {
      writing_ = true;
      start = true;
    }
  }
  if (start) {
    // The captured shared_ptr keeps the writer alive until the worker's drain returns; this needs
    // the writer to be owned by a shared_ptr already.
    auto self = shared_from_this();
    spawn_([self] { self->drain(); });
  }
}

void CookieFileWriter::save_and_wait(std::string text) {
  std::unique_lock lock(mutex_);
  pending_ = std::move(text);
  if (writing_) {
    // The writer in flight takes the newest text before it stops.
    idle_.wait(lock, [&] { return !writing_; });
    return;
  }
  writing_ = true;
  lock.unlock();
  drain();
}

void CookieFileWriter::drain() {
  std::unique_lock lock(mutex_);
  // pending_ is checked again under the lock after each write, so text saved meanwhile is written
  // before writing_ is cleared; the lock is dropped around write so savers never wait on the disk.
  while (pending_) {
    std::string text = std::move(*pending_);
    pending_.reset();
    lock.unlock();
    write(text);
    lock.lock();
  }
  writing_ = false;
  idle_.notify_all();
}

void CookieFileWriter::write(const std::string& text) {
  try {
    // damaged_ is cleared only after the move succeeds; a failed move throws past replace_file, so
    // the damaged file is not overwritten and the next write tries the move again.
    if (damaged_) {
      const auto set_aside = files::set_aside_damaged_file(file_);
      if (!set_aside.kept()) {
        throw std::runtime_error("cannot move the damaged " + file_.string() + " aside: " + set_aside.why());
      }
      damaged_ = false;
      if (!set_aside.copy.empty()) {
        spdlog::warn("the damaged cookie file {} is kept as {}", file_.string(), set_aside.copy.string());
      }
    }
    replace_file(file_, text);
  } catch (const std::exception& e) {
    // The next save writes the whole jar again.
    spdlog::warn("cookie jar not saved: {}", e.what());
  }
}

}  // namespace terranox_desktop_lib::http
