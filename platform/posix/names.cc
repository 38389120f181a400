// Names matched whatever the case of their letters a to z, as Windows
// matches them: one resolver, over the listing of the folder looked at last.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/characters.h"
#include "platform/platform_posix.h"
#include "platform/posix/posix.h"

namespace platform {

namespace {

bool SameWithoutCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAToZ(x) == UpperAToZ(y);
         });
}

bool SameFolder(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

const std::vector<std::string>* FolderNames(const std::string& folder,
                                            const struct stat* known) {
  FolderCache& cache = Folders();
  const char* open = folder.empty() ? "." : folder.c_str();
  struct stat now;
  if (known)
    now = *known;
  else if (stat(open, &now) != 0)
    return nullptr;
  if (cache.folder == folder && SameFolder(now, cache.state))
    return &cache.names;
  cache.folder.clear();
  cache.names.clear();
  DIR* dir = opendir(open);
  if (!dir) return nullptr;
  // What the folder was before it was read: a change while it is read
  // shows at the next look.
  bool complete = fstat(dirfd(dir), &cache.state) == 0;
  errno = 0;
  while (dirent* entry = readdir(dir)) cache.names.push_back(entry->d_name);
  complete = complete && errno == 0;
  closedir(dir);
  if (complete) cache.folder = folder;
  return &cache.names;
}

void NoteOwnChange(const std::string& path, bool present) {
  FolderCache& cache = Folders();
  std::string folder = FolderOf(path);
  if (cache.folder != folder) return;
  std::string name = path.substr(folder.size());
  auto at = std::find(cache.names.begin(), cache.names.end(), name);
  if (present && at == cache.names.end()) cache.names.push_back(name);
  if (!present && at != cache.names.end()) cache.names.erase(at);
  if (stat(folder.empty() ? "." : folder.c_str(), &cache.state) != 0)
    cache.folder.clear();
}

namespace {

// The name of the entry of `folder` that is `name` but for the case of a to
// z, or an empty string. The exact spelling wins; of other names that
// differ only in case, which can stand side by side here, the first in
// byte order is taken.
std::string EntryWithoutCase(const std::string& folder, const std::string& name,
                             const struct stat* known) {
  std::string found;
  const std::vector<std::string>* names = FolderNames(folder, known);
  if (!names) return found;
  for (const std::string& candidate : *names) {
    if (candidate == name) return name;
    if (SameWithoutCase(candidate, name) &&
        (found.empty() || candidate < found))
      found = candidate;
  }
  return found;
}

}  // namespace

std::string StoredAfterMiss(const std::string& path) {
  // The callers give the reason of their own lookup, which missed.
  ErrnoKept kept;
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  std::size_t slash = path.rfind('/', end);
  std::string folder =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string piece = path.substr(folder.size(), end + 1 - folder.size());
  struct stat st;
  const struct stat* known = nullptr;
  if (!folder.empty()) {
    // With its final separator the folder's own lookup follows a link.
    if (lstat(folder.c_str(), &st) == 0)
      known = &st;
    else if (errno == ENOENT)
      folder = StoredAfterMiss(folder);
  }
  if (piece == "." || piece == "..") return folder + path.substr(slash + 1);
  std::string entry = EntryWithoutCase(folder, piece, known);
  return folder + (entry.empty() ? piece : entry) + path.substr(end + 1);
}

bool StatStored(const std::string& path, struct stat* st) {
  if (stat(path.c_str(), st) == 0) return true;
  if (errno != ENOENT) return false;
  std::string stored = StoredAfterMiss(path);
  return stored != path && stat(stored.c_str(), st) == 0;
}

// One lookup when the path stands as it is spelled, which is the usual
// case.
std::string PathAsStored(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0 || errno != ENOENT)
    return path;
  return StoredAfterMiss(path);
}

}  // namespace platform
