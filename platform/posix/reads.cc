// Reading files: only regular ones, never blocking on another kind, and
// only so far past the size they had.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/posix/posix.h"
#include "platform/settings.h"

namespace platform {

unsigned long DosAttributes(const std::string& path) {
  char value[32];
  ssize_t n = getxattr(path.c_str(), kAttributes, value, sizeof value - 1);
  if (n < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
    return 0;
  value[n] = '\0';
  return std::strtoul(value + 2, nullptr, 16) & (kHidden | kSystem);
}

namespace {

// Settings, scripts and the profile file are regular files; anything else
// (a folder, a pipe, a device) would block a run or never end.
const char kNotARegularFile[] = "not a regular file";

// A file may grow while it is read, but by no more than this: a file that
// is still being written without end is no settings file.
constexpr std::size_t kMaxGrowth = std::size_t{256} << 20;

}  // namespace

std::string NotRegular(mode_t mode) {
  return S_ISDIR(mode) ? Reason(EISDIR) : kNotARegularFile;
}

int OpenRegular(const std::string& path, struct stat* st, std::string* reason) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (!LookUpAsStored(path, [&fd](const std::string& tried) {
        fd = open(tried.c_str(), flags);
        return fd >= 0;
      })) {
    *reason = Reason();
    return -1;
  }
  bool stated = fstat(fd, st) == 0;
  if (stated && S_ISREG(st->st_mode)) return fd;
  *reason = stated ? NotRegular(st->st_mode) : Reason();
  close(fd);
  return -1;
}

bool ReadAll(const std::string& path, std::string* bytes, std::string* reason,
             struct stat* info) {
  struct stat st;
  int fd = OpenRegular(path, &st, reason);
  if (fd < 0) return false;
  bool ok = true;
  if (ok && info) *info = st;
  bytes->clear();
  if (ok) bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0, limit = bytes->size() + kMaxGrowth;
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
      if (!ok) *reason = Reason();
      break;
    }
    if (full) bytes->append(more, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
    if (done > limit) {
      ok = false;
      *reason = Reason(EFBIG);
    }
  }
  close(fd);
  bytes->resize(done);
  return ok;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return StatAsStored(path, &st) && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return StatAsStored(path, &st) && S_ISDIR(st.st_mode);
}

bool FileSize(const std::string& path, unsigned long long* size,
              std::string* reason) {
  struct stat st;
  if (!StatAsStored(path, &st)) {
    *reason = Reason();
    return false;
  }
  *size = static_cast<unsigned long long>(st.st_size);
  return true;
}

bool CanReadFile(const std::string& path, std::string* reason) {
  struct stat st;
  int fd = OpenRegular(path, &st, reason);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool ReadWhole(const std::string& path, std::string* bytes,
               std::string* reason) {
  return ReadAll(path, bytes, reason);
}

bool ReadBlocks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* reason) {
  // Only a regular file is read, and only so far past the size it had.
  struct stat st;
  int fd = OpenRegular(path, &st, reason);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t left = static_cast<std::size_t>(st.st_size) + kMaxGrowth;
  // Left unset: every read fills what it gives.
  std::unique_ptr<char[]> block(new char[kBlock]);
  while (ok) {
    ssize_t n = read(fd, block.get(), std::min(left + 1, kBlock));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      *reason = Reason();
    }
    if (n > 0 && static_cast<std::size_t>(n) > left) {
      ok = false;
      *reason = Reason(EFBIG);
    }
    if (!ok || n == 0) break;
    left -= static_cast<std::size_t>(n);
    if (!take(std::string_view(block.get(), static_cast<std::size_t>(n))))
      break;
  }
  close(fd);
  return ok;
}

}  // namespace platform
