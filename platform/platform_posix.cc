// The project's own stand-in for the Windows services, so that every step
// of the installer builds and runs natively too.
#include "platform/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/ini_encoding.h"
#include "platform/ini_text.h"
#include "platform/platform.h"

namespace platform {

namespace {

constexpr int kCsidlAppData = 0x1A;

std::string Reason() { return std::strerror(errno); }

// `st` receives what the file was when reading began.
bool ReadAll(const std::string& path, std::string* bytes, struct stat* st) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fstat(fd, st) == 0 && !S_ISDIR(st->st_mode);
  bytes->clear();
  if (ok) bytes->resize(static_cast<std::size_t>(st->st_size));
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

// Copies `from`, of `size` bytes when it was opened, to `to`. The kernel
// moves the bytes itself where it can; elsewhere, and for whatever it
// leaves, a fixed buffer does, so that memory never grows with the file. A
// real fault of either file shows again in the buffer's read or write.
bool CopyAll(int from, int to, off_t size) {
  off_t copied = 0;
  ssize_t n;
  while ((n = copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30,
                              0)) > 0)
    copied += n;
  // Some file systems report the end too early; a read tells.
  if (n == 0 && copied >= size && copied > 0) return true;
  char buffer[1 << 16];
  for (;;) {
    n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(n))))
      return false;
  }
}

// Replaces `path` with what `fill` writes to a temporary file beside it and a
// rename, so that a reader sees the old file or the new one, never a mix.
// The temporary file's name is fixed, so that a writer that was killed
// leaves at most one behind, which the next write takes over. A `durable`
// file is on disk before it takes the old one's place, so that not even a
// power cut can leave it empty.
bool ReplaceFile(const std::string& path, const std::function<bool(int)>& fill,
                 mode_t mode, bool durable, std::string* reason) {
  std::string temp = TempPathFor(path);
  int fd = open(temp.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    *reason = Reason();
    return false;
  }
  bool ok = fchmod(fd, mode) == 0 && fill(fd) && (!durable || fsync(fd) == 0);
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

// The settings file read last, decoded, and what the file was then. Like
// the Windows profile functions, which keep the file they read last, a run
// of reads of one file reads it once; a file that stat shows to have
// changed in any way (another file in its place, another size or time) is
// read anew.
struct ReadCache {
  std::string path;
  struct stat file {};
  ini::FileText text;
};

ReadCache& Cache() {
  static ReadCache cache;
  return cache;
}

// Empties the cache and gives its memory back: an assignment of an empty
// cache could keep the text's buffer.
void DropCache() {
  ReadCache dropped;
  std::swap(Cache(), dropped);
}

bool Unchanged(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The decoded text of `path`, or null when it cannot be read.
const ini::FileText* DecodedFile(const std::string& path) {
  ReadCache& cache = Cache();
  struct stat now;
  if (stat(path.c_str(), &now) != 0) return nullptr;
  if (cache.path == path && Unchanged(now, cache.file)) return &cache.text;
  DropCache();
  std::string bytes;
  if (!ReadAll(path, &bytes, &cache.file)) return nullptr;
  cache.text = ini::Decode(std::move(bytes));
  cache.path = path;
  return &cache.text;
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

// A file that is there already is replaced through a temporary file, so
// that it stays whole until the copy is; a new one is written in place, as
// Windows' CopyFile does, and taken away again when the copy fails.
bool CopyFileReplacing(const std::string& from, const std::string& to,
                       std::string* reason) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *reason = Reason();
    return false;
  }
  struct stat st, target;
  bool ok = fstat(in, &st) == 0;
  bool exists = ok && stat(to.c_str(), &target) == 0;
  mode_t mode = ok ? st.st_mode & 07777 : 0;
  int out = -1;
  if (!ok) {
    *reason = Reason();
  } else if (S_ISDIR(st.st_mode) || (exists && S_ISDIR(target.st_mode))) {
    ok = false;
    *reason = std::strerror(EISDIR);
  } else if (!exists &&
             (out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         mode)) >= 0) {
    ok = fchmod(out, mode) == 0 && CopyAll(in, out, st.st_size);
    if (!ok) *reason = Reason();
    if (close(out) != 0 && ok) {
      ok = false;
      *reason = Reason();
    }
    if (!ok) unlink(to.c_str());
  } else {
    ok = ReplaceFile(
        to, [&](int fd) { return CopyAll(in, fd, st.st_size); }, mode, false,
        reason);
  }
  close(in);
  return ok;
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
std::vector<std::string> OrdinaryFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    struct stat st;
    if (name[0] != '.' && stat((folder + name).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), NameBefore);
  return names;
}

// A value is cut after kMaxValue characters, as the caller receives them.
std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  std::string value;
  const ini::FileText* text = DecodedFile(file);
  if (!text ||
      !ini::Lookup(text->text, ini::ToFileText(text->encoding, section),
                   ini::ToFileText(text->encoding, key), &value))
    return fallback.substr(0, ini::kMaxValue);
  return ini::FromFileText(text->encoding, value).substr(0, ini::kMaxValue);
}

// The file keeps its encoding; a new file is written in the code page. A
// write reads the file anew, never from the cache, so that it cannot put
// back what somebody else has changed since the last read.
bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value) {
  // The file is about to change: what the cache holds is of no more use.
  DropCache();
  std::string bytes, reason;
  struct stat st;
  mode_t mode = NewFileMode();
  if (stat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || !ReadAll(file, &bytes, &st)) return false;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  }
  ini::FileText text = ini::Decode(std::move(bytes));
  text.text = ini::Assign(text.text, ini::ToFileText(text.encoding, section),
                          ini::ToFileText(text.encoding, key),
                          ini::ToFileText(text.encoding, value));
  // A file in the code page is its text: Encode would copy it once more.
  bytes = text.encoding == ini::Encoding::kCodePage ? std::move(text.text)
                                                    : ini::Encode(text);
  return ReplaceFile(
      file, [&](int fd) { return WriteAll(fd, bytes); }, mode, true, &reason);
}

}  // namespace platform
