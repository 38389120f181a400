// Names matched whatever the case of their letters a to z, as Windows
// matches them: one resolver, which lists a folder where a name as spelled
// is not found there.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/characters.h"
#include "platform/posix/posix.h"

namespace platform {

std::string FolderPrefix(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool FolderNames(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  errno = 0;
  while (dirent* entry = readdir(dir)) names->push_back(entry->d_name);
  bool whole = errno == 0;
  {
    ErrnoKept kept;
    closedir(dir);
  }
  return whole;
}

namespace {

// The name of the entry of `folder` that is `name` but for the case of a to
// z, or an empty string. The exact spelling wins; of other names that
// differ only in case, which can stand side by side here, the first in
// byte order is taken.
std::string EntryWithoutCase(const std::string& folder,
                             const std::string& name) {
  std::string found;
  std::vector<std::string> names;
  FolderNames(folder, &names);
  for (const std::string& candidate : names) {
    if (candidate == name) return name;
    if (SameName(candidate, name) && (found.empty() || candidate < found))
      found = candidate;
  }
  return found;
}

// `path`, whose lookup as spelled has just missed, as the file system
// spells it: each piece that exists under another case of a to z takes
// that spelling, and a missing piece keeps the caller's. The folder is
// found the same way, and the last piece in its listing.
std::string SpellingAfterMiss(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  std::size_t slash = path.rfind('/', end);
  std::string folder =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string piece = path.substr(folder.size(), end + 1 - folder.size());
  struct stat st;
  // With its final separator the folder's own lookup follows a link.
  if (!folder.empty() && lstat(folder.c_str(), &st) != 0 && errno == ENOENT)
    folder = SpellingAfterMiss(folder);
  if (piece == "." || piece == "..") return folder + path.substr(slash + 1);
  std::string entry = EntryWithoutCase(folder, piece);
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
