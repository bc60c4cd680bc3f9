/*
 * Walks an absolute path one part at a time from a descriptor of the root, opening each part below
 * the folder before it with O_PATH | O_NOFOLLOW, so no link is followed anywhere on the way. The
 * three public calls are this one walk: open_link_free stops at the last part,
 * make_link_free_folders makes each missing folder and insists the end is a folder, and
 * open_link_free_parent walks to the parent, then checks without opening it that the last part is
 * no link. Each step's entry replaces the one before, which closes its descriptor.
 */
#include "files/link_free_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace terranox_desktop_lib::files {
namespace {

// One part below `folder`, never through a link. ELOOP for a link, ENOTDIR
// when `folder` is no folder.
LinkFreeEntry open_part(int folder, const std::string& name) {
  LinkFreeEntry entry;
  entry.fd = FileDescriptor(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.fd) {
    entry.error = errno;
    return entry;
  }
  struct stat info {};
  if (::fstat(entry.fd.get(), &info) != 0 || S_ISLNK(info.st_mode)) {
    // With O_PATH and O_NOFOLLOW a link is opened as itself instead of failing, so it is caught
    // here by its type and reported as ELOOP.
    entry.error = S_ISLNK(info.st_mode) ? ELOOP : errno;
    entry.fd.reset();
  }
  return entry;
}

LinkFreeEntry walk(const std::filesystem::path& path, bool make_missing) {
  LinkFreeEntry entry;
  const std::string& text = path.native();
  // Only an absolute path can be walked from the root; an empty or relative one is EINVAL.
  if (text.empty() || text.front() != '/') {
    entry.error = EINVAL;
    return entry;
  }
  entry.fd = FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!entry.fd) entry.error = errno;
  std::size_t start = 1;
  while (entry.fd && start < text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(start, end - start);
    start = end + 1;
    // Empty parts, from "//" or a trailing slash, and "." stay at the same folder.
    if (name.empty() || name == ".") continue;
    LinkFreeEntry next = open_part(entry.fd.get(), name);
    if (!next && next.error == ENOENT && make_missing) {
      // Made by someone else meanwhile is as good.
      if (::mkdirat(entry.fd.get(), name.c_str(), 0777) == 0 || errno == EEXIST) {
        next = open_part(entry.fd.get(), name);
      } else {
        next.error = errno;
      }
    }
    // A failed part leaves an empty descriptor, which ends the loop with that part's error.
    entry = std::move(next);
  }
  if (entry.fd && make_missing) {
    struct stat info {};
    const bool seen = ::fstat(entry.fd.get(), &info) == 0;
    if (!seen || !S_ISDIR(info.st_mode)) {
      entry.error = seen ? ENOTDIR : errno;
      entry.fd.reset();
    }
  }
  return entry;
}

}  // namespace

std::filesystem::path LinkFreeEntry::path(std::string_view name) const {
  // Example: descriptor 7 and "a.txt" give /proc/self/fd/7/a.txt.
  std::filesystem::path out = "/proc/self/fd/" + std::to_string(fd.get());
  if (!name.empty()) out /= name;
  return out;
}

LinkFreeEntry open_link_free(const std::filesystem::path& path) { return walk(path, false); }

LinkFreeEntry open_link_free_parent(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // A path ending in "/" has no last part, hence EISDIR; "." and ".." name no entry of their
  // folder to make or replace.
  if (name.empty() || name == "." || name == "..") {
    LinkFreeEntry none;
    none.error = name.empty() ? EISDIR : EINVAL;
    return none;
  }
  LinkFreeEntry folder = walk(path.parent_path(), false);
  struct stat info {};
  // A missing last part passes, since it is to be made; only one that is there and is a link
  // fails.
  if (folder && ::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    folder.fd.reset();
    folder.error = ELOOP;
  }
  return folder;
}

LinkFreeEntry make_link_free_folders(const std::filesystem::path& path) { return walk(path, true); }

}  // namespace terranox_desktop_lib::files
