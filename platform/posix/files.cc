// Files and folders: listing, making, syncing and removing them.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix.h"

namespace platform {

// Wraps POSIX directory and file calls so that failures come back as false or a null pointer,
// mostly with errno's text in `reason`. Most functions first pass the caller's path through
// PathAsStored or LookUpAsStored, so another case of a to z still finds the entry; the others use
// the path as given. No state is kept between calls.
char PathSeparator() { return '/'; }

bool CreateFolder(const std::string& path, std::string* reason) {
  // With only "/opt" and "/opt/new" on disk, "/Opt/New" becomes "/opt/new" and mkdir fails with
  // EEXIST, so no twin differing in case is made.
  if (mkdir(PathAsStored(path).c_str(), 0777) == 0) return true;
  *reason = Reason();
  return false;
}

bool OrdinaryFiles(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason) {
  names->clear();
  std::string stored = PathAsStored(folder);
  DIR* dir = opendir(stored.c_str());
  if (!dir) {
    *reason = Reason();
    return false;
  }
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    // Plain concatenation: `folder` must end with its separator.
    std::string path = stored + entry->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        !(DosAttributes(path) & (kHidden | kSystem)))
      names->push_back(entry->d_name);
    // readdir returns null both at the end and on an error; clearing what stat left in errno keeps
    // the two apart.
    errno = 0;
  }
  bool complete = errno == 0;
  if (!complete) *reason = Reason();
  closedir(dir);
  std::sort(names->begin(), names->end(), NameBefore);
  return complete;
}

// Opened without blocking: a FIFO in the log's place must not hold the run.
// The exclusive lock stands for Windows' share mode: it is taken before the
// file is cut, so that a file another run holds keeps its lines.
std::FILE* OpenForWriting(const std::string& path) {
  int fd = open(path.c_str(),
                O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                  flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0 ||
                  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    close(fd);
    fd = -1;
  }
  std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  // A failed fdopen leaves the descriptor open, and with it the lock.
  if (!file && fd >= 0) close(fd);
  return file;
}

bool SyncFolder(const std::string& folder, std::string* reason) {
  int fd = -1;
  // The lambda may run twice, the second time only after ENOENT, when `fd` is still -1, so no
  // descriptor is lost.
  LookUpAsStored(folder, [&fd](const std::string& tried) {
    fd = open(tried.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0;
  });
  bool ok = fd >= 0 && fsync(fd) == 0;
  if (!ok) *reason = Reason();
  if (fd >= 0) close(fd);
  return ok;
}

bool IsPlainFolder(const std::string& path) {
  // lstat follows a link named with a final slash, so "/a/link/" is cut to "/a/link"; "/" itself
  // stays.
  std::string plain = path;
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  struct stat st;
  return lstat(plain.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderEntries(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason) {
  names->clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    *reason = Reason();
    return false;
  }
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    struct stat st;
    std::string name = entry->d_name;
    // lstat judges the link itself, so a link to a folder is listed too.
    if (lstat((folder + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      names->push_back(name);
    errno = 0;
  }
  bool complete = errno == 0;
  if (!complete) *reason = Reason();
  closedir(dir);
  return complete;
}

bool EntryNames(const std::string& folder, std::vector<std::string>* names,
                std::string* reason) {
  if (FolderNames(PathAsStored(folder), names)) return true;
  *reason = Reason();
  return false;
}

bool RemoveFile(const std::string& path, std::string* reason) {
  // unlink removes a symbolic link, not its target.
  if (unlink(PathAsStored(path).c_str()) == 0) return true;
  *reason = Reason();
  return false;
}

bool RemoveFolder(const std::string& path, std::string* reason) {
  if (rmdir(PathAsStored(path).c_str()) == 0) return true;
  *reason = Reason();
  return false;
}

}  // namespace platform
