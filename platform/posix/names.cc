// Names matched whatever the case of their letters a to z, as Windows
// matches them: one resolver, over the folder listings of the run state.
#include <dirent.h>
#include <fcntl.h>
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
  auto kept = cache.find(folder);
  if (kept != cache.end() && kept->second.whole &&
      SameFolder(now, kept->second.state))
    return &kept->second.names;
  DIR* dir = opendir(open);
  if (!dir) {
    if (kept != cache.end()) cache.erase(kept);
    return nullptr;
  }
  FolderListing& listing = cache[folder];
  listing.names.clear();
  listing.inCapitals.clear();
  // What the folder was before it was read: a change while it is read
  // shows at the next look.
  listing.whole = fstat(dirfd(dir), &listing.state) == 0;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    listing.names.push_back(entry->d_name);
    listing.inCapitals.insert(UpperName(entry->d_name));
  }
  listing.whole = listing.whole && errno == 0;
  if (listing.fd >= 0) close(listing.fd);
  listing.fd = fcntl(dirfd(dir), F_DUPFD_CLOEXEC, 0);
  closedir(dir);
  return &listing.names;
}

void NoteOwnChange(const std::string& path, bool present) {
  FolderCache& cache = Folders();
  std::string folder = FolderOf(path);
  auto kept = cache.find(folder);
  if (kept == cache.end()) return;
  std::vector<std::string>& names = kept->second.names;
  std::unordered_multiset<std::string>& inCapitals = kept->second.inCapitals;
  std::string name = path.substr(folder.size());
  auto at = std::find(names.begin(), names.end(), name);
  if (present && at == names.end()) {
    names.push_back(name);
    inCapitals.insert(UpperName(name));
  }
  if (!present && at != names.end()) {
    names.erase(at);
    inCapitals.erase(inCapitals.find(UpperName(name)));
  }
  if (fstat(kept->second.fd, &kept->second.state) != 0) cache.erase(kept);
}

int ListedFolderWithout(const std::string& path) {
  FolderCache& cache = Folders();
  std::string folder = FolderOf(path);
  std::string name = path.substr(folder.size());
  auto kept = cache.find(folder);
  if (name.empty() || name == "." || name == ".." || kept == cache.end() ||
      !kept->second.whole || kept->second.fd < 0)
    return -1;
  struct stat now;
  if (fstat(kept->second.fd, &now) != 0 || !SameFolder(now, kept->second.state))
    return -1;
  return kept->second.inCapitals.count(UpperName(name)) ? -1 : kept->second.fd;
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

// `path`, whose lookup as spelled has just missed, as the file system
// spells it: each piece that exists under another case of a to z takes
// that spelling, and a missing piece keeps the caller's. The folder is
// found the same way, and the last piece in its listing: a new file in a
// folder that stands as spelled costs a lookup of the folder, and the
// folder's names are read once for all the files looked for there.
std::string SpellingAfterMiss(const std::string& path) {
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
      folder = SpellingAfterMiss(folder);
  }
  if (piece == "." || piece == "..") return folder + path.substr(slash + 1);
  std::string entry = EntryWithoutCase(folder, piece, known);
  return folder + (entry.empty() ? piece : entry) + path.substr(end + 1);
}

}  // namespace

bool LookUpAsStored(const std::string& path, const Lookup& lookup,
                    std::string* stored) {
  std::string tried = path;
  bool found = lookup(tried);
  if (!found && errno == ENOENT && !tried.empty()) {
    std::string spelling;
    {
      // The caller gives the reason of the lookup as spelled where the
      // stored spelling is the same.
      ErrnoKept kept;
      spelling = SpellingAfterMiss(tried);
    }
    if (spelling != tried) {
      tried = spelling;
      found = lookup(tried);
    }
  }
  if (stored) *stored = tried;
  return found;
}

bool StatAsStored(const std::string& path, struct stat* st) {
  return LookUpAsStored(path, [st](const std::string& tried) {
    return stat(tried.c_str(), st) == 0;
  });
}

std::string PathAsStored(const std::string& path) {
  struct stat st;
  std::string stored;
  LookUpAsStored(
      path,
      [&st](const std::string& tried) {
        return lstat(tried.c_str(), &st) == 0;
      },
      &stored);
  return stored;
}

}  // namespace platform
