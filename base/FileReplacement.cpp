#include "base/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace zelvo::base {
namespace {

constexpr std::string_view kRandomPart = "XXXXXX";  // mkstemp's template
// A replacement locks its temporary right after creating it; this covers the instant between.
constexpr time_t kStaleAfterSeconds = 5;

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// ".NAME." — what every temporary of `target` starts with.
std::string TemporaryPrefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".";
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The replacement keeps the permissions of the file it replaces.
mode_t ModeFor(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  return 0644;
}

// Makes the rename itself durable; a failure here leaves the new file in place anyway.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// mkstemp's six characters after the prefix, nothing else.
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomPart.size() || name.substr(0, prefix.size()) != prefix)
    return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A regular file of ours, old enough, and still the same file once opened.
bool LooksAbandoned(int folderFd, const char* name, int fd) {
  struct stat named = {};
  struct stat opened = {};
  if (::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &opened) != 0)
    return false;
  return S_ISREG(named.st_mode) && named.st_uid == ::geteuid() && named.st_ino == opened.st_ino &&
         named.st_dev == opened.st_dev && std::time(nullptr) - named.st_mtime >= kStaleAfterSeconds;
}

// Removes `name` when no running replacement holds its lock; the lock is held while it goes.
bool RemoveIfAbandoned(int folderFd, const char* name) {
  const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && LooksAbandoned(folderFd, name, fd) &&
                       ::unlinkat(folderFd, name, 0) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string prefix = TemporaryPrefix(target);
  DIR* folder = ::opendir(FolderOf(target).c_str());
  if (folder == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(folder))
    if (IsTemporaryName(entry->d_name, prefix) && RemoveIfAbandoned(::dirfd(folder), entry->d_name))
      ++removed;
  ::closedir(folder);
  return removed;
}

bool ReplaceFileWith(const std::string& path, const std::function<bool(const ByteSink&)>& produce) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = FolderOf(target);
  RemoveStaleTemporaries(path);
  std::string temp = (folder / (TemporaryPrefix(target) + std::string(kRandomPart))).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // Held until the temporary is renamed or removed, so that a cleanup running beside this
  // replacement leaves it alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  bool ok = ::fchmod(fd, ModeFor(path)) == 0;
  ok = ok && produce([fd](std::string_view bytes) { return WriteAll(fd, bytes); });
  ok = ok && ::fsync(fd) == 0;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);  // after fsync, nothing is left for it to report
  if (ok) SyncFolder(folder);
  return ok;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
  return ReplaceFileWith(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

}  // namespace zelvo::base
