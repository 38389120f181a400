// The project's own stand-in for the Windows services, so that every step
// of the installer builds and runs natively too.
#include "platform/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/ini_encoding.h"
#include "platform/ini_text.h"
#include "platform/platform.h"

namespace platform {

namespace {

constexpr int kCsidlAppData = 0x1A;
constexpr std::size_t kBlock = 64 * 1024;
// How far a file read may grow past the size it had when it was opened.
constexpr off_t kReadBound = 256 << 20;

std::string Reason() { return std::strerror(errno); }

bool ReadAll(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  bytes->clear();
  if (ok) bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  char more[4096];
  while (ok) {
    // Past the size the file had, a small buffer finds its end or what
    // was added since.
    bool full = done == bytes->size();
    ssize_t n = full ? read(fd, more, sizeof more)
                     : read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (full) bytes->append(more, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes->resize(done);
  return ok;
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces `path` with `bytes` through a temporary file beside it and a
// rename, so that a reader sees the old file or the new one, never a mix.
// The temporary file's name is fixed, so that a writer that was killed
// leaves at most one behind, which the next write takes over. A `durable`
// file is on disk before it takes the old one's place, so that not even a
// power cut can leave it empty.
bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                 bool durable, std::string* reason) {
  std::string temp = TempPathFor(path);
  int fd = open(temp.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    *reason = Reason();
    return false;
  }
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) &&
            (!durable || fsync(fd) == 0);
  if (!ok) *reason = Reason();
  if (close(fd) != 0 && ok) {
    ok = false;
    *reason = Reason();
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    *reason = Reason();
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string TempPathFor(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".ombrel-new";
}

char PathSeparator() { return '/'; }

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

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CopyFileReplacing(const std::string& from, const std::string& to,
                       std::string* reason) {
  std::string bytes;
  struct stat st;
  if (stat(from.c_str(), &st) != 0) {
    *reason = Reason();
    return false;
  }
  if (S_ISDIR(st.st_mode) || !ReadAll(from, &bytes)) {
    *reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : Reason();
    return false;
  }
  struct stat target;
  if (stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    *reason = std::strerror(EISDIR);
    return false;
  }
  return ReplaceFile(to, bytes, st.st_mode & 07777, false, reason);
}

bool CreateEmptyFile(const std::string& path, std::string* reason) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0 || close(fd) != 0) {
    *reason = Reason();
    return false;
  }
  return true;
}

bool CreateFolder(const std::string& path, std::string* reason) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  *reason = Reason();
  return false;
}

// Dot-files stand for hidden files; only regular files are ordinary.
bool OrdinaryFiles(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason) {
  names->clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    *reason = Reason();
    return false;
  }
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    struct stat st;
    if (name[0] != '.' && stat((folder + name).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      names->push_back(name);
    errno = 0;
  }
  bool complete = errno == 0;
  if (!complete) *reason = Reason();
  closedir(dir);
  std::sort(names->begin(), names->end(), NameBefore);
  return complete;
}

// Opened without blocking: a FIFO in the log's place must not hold the run.
std::FILE* OpenForWriting(const std::string& path) {
  int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat st;
  if (fd >= 0 &&
      (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 ||
       fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    close(fd);
    fd = -1;
  }
  std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file && fd >= 0) close(fd);
  return file;
}

bool ReadBlocks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* reason) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = Reason();
    return false;
  }
  // Only a regular file is read, and only so far past the size it had: a
  // FIFO or a device would block the run or never end.
  struct stat st;
  bool regular =
      fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || !(errno = EINVAL));
  if (!regular) {
    *reason = Reason();
    close(fd);
    return false;
  }
  off_t left = st.st_size + kReadBound;
  std::string block(kBlock, '\0');
  bool ok = true;
  for (;;) {
    if (left <= 0) {
      ok = false;
      *reason = std::strerror(EFBIG);
      break;
    }
    ssize_t n = read(fd, block.data(),
                     static_cast<std::size_t>(std::min<off_t>(left, kBlock)));
    if (n > 0) left -= n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      *reason = Reason();
    }
    if (n <= 0 || !take(std::string_view(block.data(), n))) break;
  }
  close(fd);
  return ok;
}

// Only one run works at a time, so a temporary file of this installer's
// beside `name` is what a killed run left.
void RemoveStaleTempFiles(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + name + ".", suffix = ".ombrel-new";
  while (dirent* entry = readdir(dir)) {
    std::string found = entry->d_name;
    if (found.size() > prefix.size() + suffix.size() &&
        found.compare(0, prefix.size(), prefix) == 0 &&
        found.compare(found.size() - suffix.size(), suffix.size(), suffix) == 0)
      unlink((folder + found).c_str());
  }
  closedir(dir);
}

// The code page's text as the file holds it: UTF-16 when it is marked so.
std::string InFileEncoding(bool unicode, std::string_view text) {
  if (!unicode) return std::string(text);
  return ini::Encode({ini::Encoding::kUtf16Le,
                      ini::ToFileText(ini::Encoding::kUtf16Le, text)})
      .substr(2);
}

bool AppendText(const std::string& path,
                const std::function<bool(const PutText& put)>& produce,
                bool* addedBreak, std::string* reason) {
  // A link is followed: the text goes to the file it names, and the link
  // stays a link.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) {
    *reason = Reason();
    return false;
  }
  std::string target = real;
  std::free(real);
  int in = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    *reason = Reason();
    return false;
  }
  struct stat st;
  bool ok = fstat(in, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) errno = EINVAL, ok = false;
  // As on Windows, a file the user may not write is not written.
  if (ok && access(target.c_str(), W_OK) != 0) ok = false;
  std::size_t slash = target.rfind('/') + 1;
  std::string folder = target.substr(0, slash), temp;
  int out = -1;
  if (ok) {
    RemoveStaleTempFiles(folder, target.substr(slash));
    temp = folder + "." + target.substr(slash) + "." +
           std::to_string(getpid()) + ".ombrel-new";
    out = open(temp.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = out >= 0;
  }
  if (!ok) *reason = Reason();
  auto fail = [&] {
    if (ok) *reason = Reason();
    ok = false;
    return false;
  };
  std::string block(kBlock, '\0'), head, tail;
  off_t size = 0;
  while (ok) {
    ssize_t n = read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail();
    if (n <= 0) break;
    std::string_view bytes(block.data(), static_cast<std::size_t>(n));
    size += n;
    if (head.size() < 2) head.append(bytes.substr(0, 2 - head.size()));
    tail.append(bytes.substr(bytes.size() > 2 ? bytes.size() - 2 : 0));
    tail.erase(0, tail.size() > 2 ? tail.size() - 2 : 0);
    if (!WriteAll(out, bytes)) fail();
  }
  close(in);
  bool unicode = head == "\xff\xfe";
  PutText put = [&](std::string_view text) {
    return ok && (WriteAll(out, InFileEncoding(unicode, text)) || fail());
  };
  *addedBreak = unicode ? size > 2 && tail != std::string("\n\0", 2)
                        : size > 0 && tail.back() != '\n';
  if (ok && *addedBreak) put("\r\n");
  if (ok && !produce(put)) ok = false;
  if (ok && (fchmod(out, st.st_mode & 07777) != 0 || fsync(out) != 0)) fail();
  if (out >= 0 && close(out) != 0) fail();
  if (ok && rename(temp.c_str(), target.c_str()) != 0) fail();
  if (!ok && out >= 0) unlink(temp.c_str());
  return ok;
}

// The lock is on the configuration folder itself, so that it leaves no
// file behind: the uninstaller gives the folder back as it found it.
bool LockRunForUser(std::string* reason) {
  std::string config = FolderPath(kCsidlAppData);
  // Without the folder a run changes nothing, so there is nothing to guard.
  if (config.empty()) return true;
  // The descriptor stays open, and the lock held, until the process ends.
  int fd = open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// The code page that the native program stands in for is 1252, Western.
bool CodePageText(std::string_view text, std::string* codePage) {
  *codePage = ini::FromFileText(ini::Encoding::kUtf8, text);
  return ini::ToFileText(ini::Encoding::kUtf8, *codePage) == text;
}

std::string TextFromCodePage(std::string_view codePage) {
  return ini::ToFileText(ini::Encoding::kUtf8, codePage);
}

// A value is cut after kMaxValue characters, as the caller receives them.
std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  std::string bytes, value;
  if (!ReadAll(file, &bytes)) return fallback.substr(0, ini::kMaxValue);
  ini::FileText text = ini::Decode(std::move(bytes));
  if (!ini::Lookup(text.text, ini::ToFileText(text.encoding, section),
                   ini::ToFileText(text.encoding, key), &value))
    return fallback.substr(0, ini::kMaxValue);
  return ini::FromFileText(text.encoding, value).substr(0, ini::kMaxValue);
}

// The file keeps its encoding; a new file is written in the code page.
bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value) {
  std::string bytes, reason;
  struct stat st;
  mode_t mode = NewFileMode();
  if (stat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || !ReadAll(file, &bytes)) return false;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  }
  ini::FileText text = ini::Decode(std::move(bytes));
  text.text = ini::Assign(text.text, ini::ToFileText(text.encoding, section),
                          ini::ToFileText(text.encoding, key),
                          ini::ToFileText(text.encoding, value));
  return ReplaceFile(file, ini::Encode(text), mode, true, &reason);
}

// A file that is not there holds no key to remove.
bool DeleteProfileKey(const std::string& file, const std::string& section,
                      const std::string& key) {
  std::string bytes, reason;
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || !ReadAll(file, &bytes)) return false;
  ini::FileText text = ini::Decode(std::move(bytes));
  std::string changed =
      ini::Remove(text.text, ini::ToFileText(text.encoding, section),
                  ini::ToFileText(text.encoding, key));
  if (changed == text.text) return true;
  text.text = std::move(changed);
  return ReplaceFile(file, ini::Encode(text), st.st_mode & 07777, true,
                     &reason);
}

namespace {

std::vector<std::string> FromFileNames(ini::Encoding encoding,
                                       const std::vector<std::string>& names) {
  std::vector<std::string> converted;
  for (const std::string& name : names)
    converted.push_back(ini::FromFileText(encoding, name));
  return converted;
}

}  // namespace

std::vector<std::string> ProfileKeys(const std::string& file,
                                     const std::string& section) {
  std::string bytes;
  if (!ReadAll(file, &bytes)) return {};
  ini::FileText text = ini::Decode(std::move(bytes));
  return FromFileNames(
      text.encoding,
      ini::KeyNames(text.text, ini::ToFileText(text.encoding, section)));
}

std::vector<std::string> ProfileSections(const std::string& file) {
  std::string bytes;
  if (!ReadAll(file, &bytes)) return {};
  ini::FileText text = ini::Decode(std::move(bytes));
  return FromFileNames(text.encoding, ini::SectionNames(text.text));
}

bool RemoveText(const std::string& path, const std::string& textFile,
                bool withBreak, bool* found, std::string* reason) {
  std::string bytes, text;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !ReadAll(path, &bytes) ||
      !ReadAll(textFile, &text)) {
    *reason = Reason();
    return false;
  }
  bool unicode = bytes.rfind("\xff\xfe", 0) == 0;
  std::string block = InFileEncoding(unicode, (withBreak ? "\r\n" : "") + text);
  std::size_t at = bytes.rfind(block);
  // In UTF-16 only a place on a character's first byte is the text.
  while (unicode && at != std::string::npos && at % 2 != 0)
    at = at == 0 ? std::string::npos : bytes.rfind(block, at - 1);
  *found = at != std::string::npos && !block.empty();
  if (!*found) return true;
  bytes.erase(at, block.size());
  return ReplaceFile(path, bytes, st.st_mode & 07777, true, reason);
}

void RemoveLeftovers(const std::string& path) {
  std::size_t slash = path.rfind('/') + 1;
  RemoveStaleTempFiles(path.substr(0, slash), path.substr(slash));
  unlink(TempPathFor(path).c_str());
}

bool AddToFile(const std::string& path, std::string_view text,
               std::string* reason) {
  int fd = open(path.c_str(),
                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && WriteAll(fd, text);
  if (!ok) *reason = Reason();
  if (fd >= 0) close(fd);
  return ok;
}

bool FolderEntries(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason) {
  names->clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    *reason = Reason();
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    struct stat st;
    std::string name = entry->d_name;
    if (lstat((folder + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      names->push_back(name);
  }
  closedir(dir);
  return true;
}

bool RemoveFile(const std::string& path, std::string* reason) {
  if (unlink(path.c_str()) == 0) return true;
  *reason = Reason();
  return false;
}

bool RemoveFolder(const std::string& path, std::string* reason) {
  if (rmdir(path.c_str()) == 0) return true;
  *reason = Reason();
  return false;
}

std::string ProgramFileName(const std::string& stem) { return stem; }

bool RegisterUninstaller(const UninstallEntry& entry, std::string* reason) {
  std::string text =
      "DisplayName=" + entry.displayName +
      "\nDisplayVersion=" + entry.displayVersion +
      "\nUninstallString=" + entry.uninstallString +
      "\nQuietUninstallString=" + entry.quietUninstallString +
      "\nInstallLocation=" + entry.installLocation +
      "\nEstimatedSize=" + std::to_string(entry.estimatedSizeKb) +
      "\nNoModify=1\nNoRepair=1\n";
  return ReplaceFile(entry.installLocation + "uninstall-entry.txt", text, 0600,
                     true, reason);
}

bool UnregisterUninstaller(const std::string& installLocation,
                           std::string* reason) {
  std::string file = installLocation + "uninstall-entry.txt";
  return unlink(file.c_str()) == 0 || errno == ENOENT ||
         (*reason = Reason(), false);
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

}  // namespace platform
