// The running program's services: its own file, the shell and temporary
// folders, the file that stands for the list of apps, removing its own
// copy, and the run lock.
#include "platform/system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix.h"

namespace platform {

// The dynamic loader takes no library from the program's folder unless the
// program itself names that folder, and these programs name none.
bool RestrictDllSearch(std::string*) { return true; }

std::string ModuleFileName() {
  std::string path(500, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The user's roaming application data stands for the configuration folder;
// no other folder is known here.
std::string FolderPath(int csidl) {
  if (csidl != kCsidlAppData) return "";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return "";
    folder = std::string(home) + "/.config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder && *folder ? folder : "/tmp";
  return path.back() == '/' ? path : path + "/";
}

// The same file is the same inode, however the path to it is spelled.
bool IsRunningProgram(const std::string& path) {
  struct stat given, running;
  return StatAsStored(path, &given) && stat("/proc/self/exe", &running) == 0 &&
         given.st_dev == running.st_dev && given.st_ino == running.st_ino;
}

std::string ProgramFileName(const std::string& stem) { return stem; }

bool RegisterUninstaller(const UninstallEntry& entry, std::string* reason) {
  std::string text =
      "DisplayName=" + entry.displayName +
      "\nDisplayVersion=" + entry.displayVersion +
      "\nPublisher=" + entry.publisher + "\nDisplayIcon=" + entry.displayIcon +
      "\nInstallDate=" + entry.installDate +
      "\nUninstallString=" + entry.uninstallString +
      "\nQuietUninstallString=" + entry.quietUninstallString +
      "\nInstallLocation=" + entry.installLocation +
      "\nEstimatedSize=" + std::to_string(entry.estimatedSizeKb) +
      "\nNoModify=1\nNoRepair=1\n";
  std::string file = entry.installLocation + "uninstall-entry.txt";
  struct stat st;
  bool exists = lstat(file.c_str(), &st) == 0;
  // Whole or not at all, but not synced: the registry it stands for writes
  // its keys out to disk in its own time.
  return PutFile(file, exists ? &st : nullptr, BytesContent(text), 0600, {},
                 false, reason);
}

bool UnregisterUninstaller(const std::string& installLocation,
                           std::string* reason) {
  std::string file = installLocation + "uninstall-entry.txt";
  if (unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  *reason = Reason();
  return false;
}

// A running program's file can go at once here.
bool RemoveOwnCopy(const std::vector<std::string>& files,
                   const std::string& folder, std::string* reason) {
  for (const std::string& file : files)
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
      *reason = Reason();
      return false;
    }
  rmdir(folder.c_str());
  return true;
}

bool FinishRemovingOwnCopy() { return false; }

// The lock is on the configuration folder itself, so that it leaves no
// file behind: the uninstaller gives the folder back as it found it.
bool LockRunForUser(std::string* reason) {
  std::string config = FolderPath(kCsidlAppData);
  // Without the folder a run changes nothing, so there is nothing to guard.
  if (config.empty()) return true;
  // The descriptor stays open, and the lock held, until the process ends.
  int fd = open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A user without the folder has no settings for a run to change.
  if (fd < 0 && errno == ENOENT) return true;
  if (fd < 0) {
    *reason = Reason();
    return false;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    *reason = Reason();
    close(fd);
    return false;
  }
  return true;
}

}  // namespace platform
