// Writing files as Windows would: through links, a new file swapped in
// whole and on disk, in place where Windows writes in place; and the
// appends and edits built on that.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/ini/ini_encoding.h"
#include "platform/ini/ini_text.h"
#include "platform/posix/posix.h"
#include "platform/settings.h"

namespace platform {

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

Content BytesContent(const std::string& bytes) {
  return {static_cast<off_t>(bytes.size()),
          [&bytes](int fd) { return WriteAll(fd, bytes); }};
}

namespace {

// Copies `from`, of `size` bytes when it was opened, to `to`, from the
// start of each: the bytes the file held then, as CopyFile copies them. The
// kernel moves the bytes itself where it can, asked for exactly those, so
// that no further call is needed to find their end; elsewhere, and for
// whatever it leaves, a fixed buffer does, so that memory never grows with
// the file. A real fault of either file shows again in the buffer's read or
// write.
bool CopyAll(int from, int to, off_t size) {
  off_t copied = 0;
  ssize_t n = 0;
  while (copied < size &&
         (n = copy_file_range(from, &copied, to, nullptr,
                              static_cast<std::size_t>(std::min<off_t>(
                                  size - copied, off_t{1} << 30)),
                              0)) > 0) {
  }
  // Some file systems report the end too early, or a size of nothing; a
  // read tells.
  if (n >= 0 && copied >= size && copied > 0) return true;
  char buffer[1 << 16];
  for (;;) {
    n = pread(from, buffer, sizeof buffer, copied);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(n))))
      return false;
    copied += n;
  }
}

}  // namespace

bool FollowLinks(std::string path, std::string* target, struct stat* st,
                 bool* exists, std::string* reason) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    if (!LookUpAsStored(
            path,
            [st](const std::string& tried) {
              return lstat(tried.c_str(), st) == 0;
            },
            &path)) {
      *exists = false;
      *target = path;
      if (errno == ENOENT) return true;
      *reason = Reason();
      return false;
    }
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      *target = path;
      return true;
    }
    std::string link(static_cast<std::size_t>(st->st_size) + 1, '\0');
    ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) == link.size()) {
      *reason = n < 0 ? Reason() : Reason(ENAMETOOLONG);
      return false;
    }
    link.resize(static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (link[0] != '/' && slash != std::string::npos)
      link = path.substr(0, slash + 1) + link;
    path = link;
  }
  *reason = Reason(ELOOP);
  return false;
}

namespace {

// Copies the extended attributes of `from` (the hidden and system ones
// among them, and access lists) onto `fd`, as far as the user may.
void CopyExtendedAttributes(const AttributesFrom& from, int fd) {
  auto list = [&](char* names, std::size_t size) {
    return from.fd >= 0 ? flistxattr(from.fd, names, size)
                        : listxattr(from.path.c_str(), names, size);
  };
  auto get = [&](const char* name, void* value, std::size_t size) {
    return from.fd >= 0 ? fgetxattr(from.fd, name, value, size)
                        : getxattr(from.path.c_str(), name, value, size);
  };
  ssize_t size = list(nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = list(names.data(), names.size());
  for (std::size_t pos = 0; size > 0 && pos < static_cast<std::size_t>(size);
       pos = names.find('\0', pos) + 1) {
    const char* name = names.c_str() + pos;
    ssize_t length = get(name, nullptr, 0);
    if (length < 0) continue;
    std::string value(static_cast<std::size_t>(length), '\0');
    length = get(name, value.data(), value.size());
    if (length >= 0)
      fsetxattr(fd, name, value.data(), static_cast<std::size_t>(length), 0);
  }
}

// Writes a file in place, as the Windows functions do: the space it needs
// first, so that a full disk shows before a byte has changed, then the
// bytes, its new end, and the disk.
bool WriteInPlace(int fd, const struct stat& old, const Content& content,
                  mode_t mode, std::string* reason) {
  int error =
      content.size > old.st_size ? posix_fallocate(fd, 0, content.size) : 0;
  if (error != 0) {
    *reason = Reason(error);
    return false;
  }
  if (!content.write(fd) || ftruncate(fd, content.size) != 0 ||
      fsync(fd) != 0) {
    *reason = Reason();
    return false;
  }
  // Only the owner may change the mode; the bytes are what counts.
  if ((old.st_mode & 07777) != mode) fchmod(fd, mode);
  return true;
}

// The same, opening `target` (no link) for it.
bool WriteFileInPlace(const std::string& target, const struct stat& old,
                      const Content& content, mode_t mode,
                      std::string* reason) {
  int fd = open(target.c_str(),
                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *reason = Reason();
    return false;
  }
  bool ok = WriteInPlace(fd, old, content, mode, reason);
  if (close(fd) != 0 && ok) {
    ok = false;
    *reason = Reason();
  }
  return ok;
}

// Gives the file without a name open at `fd` the name `path`: by its
// descriptor where the system lets the process that made the file do so,
// and elsewhere by its path in /proc.
bool LinkUnnamed(int fd, const std::string& path) {
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(),
                AT_SYMLINK_FOLLOW) == 0;
}

// Puts a file where there is none yet: written as a file without a name
// in its folder, then given the name once it is whole, so that a killed
// run leaves nothing behind. False, having changed nothing, where the
// system cannot do that or the name has been taken since; the caller then
// goes through a named temporary file.
bool PutNewUnnamed(const std::string& target, const Content& content,
                   mode_t mode, const AttributesFrom& attributesFrom,
                   bool durable) {
  std::string folder = FolderPrefix(target);
  // No one else can open a file without a name, so it may take its mode
  // as it is made, where the process's mask leaves that mode whole.
  bool modeAtOnce = (mode & ~mode_t{0777}) == 0 && (mode & FileMask()) == 0;
  int fd = open(folder.empty() ? "." : folder.c_str(),
                O_TMPFILE | O_RDWR | O_CLOEXEC, modeAtOnce ? mode : 0600);
  if (fd < 0) return false;
  bool ok = content.write(fd);
  if (ok && !attributesFrom.None()) CopyExtendedAttributes(attributesFrom, fd);
  ok = ok && (modeAtOnce || fchmod(fd, mode) == 0) &&
       (!durable || fsync(fd) == 0);
  ok = ok && LinkUnnamed(fd, target);
  close(fd);
  return ok;
}

}  // namespace

bool ReplaceThroughTemp(const std::string& target, const struct stat* old,
                        const Content& content, mode_t mode,
                        const AttributesFrom& attributesFrom, bool durable,
                        int* createError, std::string* reason) {
  if (!old && PutNewUnnamed(target, content, mode, attributesFrom, durable))
    return true;
  std::string temp = TempPrefixFor(target) + std::string(kTempUnique, 'X');
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *createError = errno;
    *reason = Reason();
    return false;
  }
  if (old && fchown(fd, old->st_uid, old->st_gid) != 0)
    fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  bool ok = content.write(fd);
  if (ok && !attributesFrom.None()) CopyExtendedAttributes(attributesFrom, fd);
  ok = ok && fchmod(fd, mode) == 0 && (!durable || fsync(fd) == 0);
  if (!ok) *reason = Reason();
  if (close(fd) != 0 && ok) {
    ok = false;
    *reason = Reason();
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    *reason = Reason();
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool MayWrite(const std::string& target, const struct stat& st,
              std::string* reason) {
  if (!(st.st_mode & 0222)) {
    *reason = Reason(EACCES);
    return false;
  }
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    *reason = Reason();
    return false;
  }
  return true;
}

namespace {

// The folder of `path` with its names put on disk.
bool SyncFolderOf(const std::string& path, std::string* reason) {
  std::string folder = FolderPrefix(path);
  return SyncFolder(folder.empty() ? "." : folder, reason);
}

// The name beside `target` under which its old bytes stay, on disk, while
// it is written in place.
std::string OldCopyFor(const std::string& target) {
  std::string prefix = TempPrefixFor(target);
  return prefix.substr(0, prefix.size() - std::strlen(kTempMark)) + kOldMark;
}

// Writes `target` in place through `write`, which puts the bytes on disk.
// A file with several names cannot be replaced whole, and a power cut in
// the middle of its write would leave it torn: its old bytes are first
// kept beside it, whole and on disk under OldCopyFor's name, and go once
// the write is on disk; the next run's sweep (RemoveStaleTemps) puts back
// what a cut left kept. Where the folder takes no new file, nothing can be
// kept, and the file is written in place as before.
bool WriteKeepingOld(const std::string& target,
                     const std::function<bool()>& write, std::string* reason) {
  std::string old, copy = OldCopyFor(target);
  int createError = 0;
  if (!ReadAll(target, &old, reason)) return false;
  bool kept = ReplaceThroughTemp(copy, nullptr, BytesContent(old), 0600, {},
                                 true, &createError, reason);
  if (!kept && createError != EACCES && createError != EPERM) return false;
  if (kept && !SyncFolderOf(copy, reason)) return false;
  if (!write()) return false;
  if (!kept) return true;
  if (unlink(copy.c_str()) != 0) {
    *reason = Reason();
    return false;
  }
  return SyncFolderOf(copy, reason);
}

// Puts back the bytes that `copy` kept of `file` while a write in place,
// cut short, was under way, and then removes it.
void PutBackOldCopy(const std::string& copy, const std::string& file) {
  std::string old, reason;
  struct stat st;
  if (!ReadAll(copy, &old, &reason)) return;
  bool there = lstat(file.c_str(), &st) == 0;
  bool gone = !there && errno == ENOENT;
  if ((gone || (there && S_ISREG(st.st_mode) &&
                WriteFileInPlace(file, st, BytesContent(old),
                                 st.st_mode & 07777, &reason))) &&
      unlink(copy.c_str()) == 0)
    SyncFolderOf(copy, &reason);
}

}  // namespace

void RemoveStaleTemps(const std::string& file) {
  std::string folder = FolderPrefix(file);
  std::vector<std::string> names;
  FolderNames(folder, &names);
  const std::string mark = kTempMark, oldMark = kOldMark;
  for (const std::string& name : names) {
    std::size_t at =
        name.size() - std::min(name.size(), mark.size() + kTempUnique);
    std::size_t oldAt = name.size() - std::min(name.size(), oldMark.size());
    if (name[0] == '.' && at > 1 && name.compare(at, mark.size(), mark) == 0)
      unlink((folder + name).c_str());
    else if (name[0] == '.' && oldAt > 1 &&
             name.compare(oldAt, oldMark.size(), oldMark) == 0)
      PutBackOldCopy(folder + name, folder + name.substr(1, oldAt - 1));
  }
}

bool PutFile(const std::string& target, const struct stat* old,
             const Content& content, mode_t mode,
             const AttributesFrom& attributesFrom, bool durable,
             std::string* reason) {
  if (old) {
    if (!S_ISREG(old->st_mode)) {
      *reason = NotRegular(old->st_mode);
      return false;
    }
    if (!MayWrite(target, *old, reason)) return false;
  }
  int createError = 0;
  if (!old || old->st_nlink == 1) {
    if (ReplaceThroughTemp(target, old, content, mode, attributesFrom, durable,
                           &createError, reason))
      return true;
    if (!old || (createError != EACCES && createError != EPERM)) return false;
  }
  return WriteKeepingOld(
      target,
      [&] { return WriteFileInPlace(target, *old, content, mode, reason); },
      reason);
}

mode_t NewFileMode() { return 0666 & ~FileMask(); }

std::string TempPrefixFor(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + kTempMark;
}

// As CopyFile does, the copy takes the source's attributes, and a hidden
// file is not replaced. A copy over a file is on disk before it takes that
// file's place, so that a power cut leaves the one or the other whole; a
// copy over nothing holds nothing of anyone's, and is not synced.
bool CopyFileReplacing(const std::string& from, const std::string& to,
                       std::string* reason) {
  std::string target;
  struct stat st, old;
  bool exists;
  int in = OpenRegular(from, &st, reason);
  if (in < 0) return false;
  Content content = {st.st_size,
                     [&](int fd) { return CopyAll(in, fd, st.st_size); }};
  bool ok = FollowLinks(to, &target, &old, &exists, reason);
  if (ok && exists && (DosAttributes(target) & kHidden)) {
    ok = false;
    *reason = Reason(EACCES);
  }
  if (ok)
    ok = PutFile(target, exists ? &old : nullptr, content, st.st_mode & 07777,
                 AttributesFrom(in), exists, reason);
  close(in);
  return ok;
}

bool CreateEmptyFile(const std::string& path, std::string* reason) {
  int fd = open(PathAsStored(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0 || close(fd) != 0) {
    *reason = Reason();
    return false;
  }
  return true;
}

namespace {

// The code page's text as the file holds it: UTF-16 when it is marked so.
std::string InFileEncoding(bool unicode, std::string_view text) {
  if (!unicode) return std::string(text);
  return ini::Encode({ini::Encoding::kUtf16Le,
                      ini::ToFileText(ini::Encoding::kUtf16Le, text), ""})
      .substr(2);
}

}  // namespace

bool PutProduced(int fd, bool unicode, bool addedBreak,
                 const std::function<bool(const PutText& put)>& produce,
                 const std::string& reason, std::string* failure) {
  PutText put = [&](std::string_view text) {
    if (WriteAll(fd, InFileEncoding(unicode, text))) return true;
    if (failure->empty()) *failure = Reason();
    return false;
  };
  bool done = (!addedBreak || put("\r\n")) && produce(put);
  if (!done && failure->empty()) *failure = reason;
  return done;
}

namespace {

// The regular file that a write to `path` changes, and what it is; false
// with the reason where there is none or it may not be written.
bool WritableTarget(const std::string& path, std::string* target,
                    struct stat* st, std::string* reason) {
  DropCache();
  bool exists;
  if (!FollowLinks(path, target, st, &exists, reason)) return false;
  if (!exists) {
    *reason = Reason(ENOENT);
    return false;
  }
  if (!S_ISREG(st->st_mode)) {
    *reason = NotRegular(st->st_mode);
    return false;
  }
  return MayWrite(*target, *st, reason);
}

// The puts that `write` makes into `fd`. When it gives false, `failure`
// gets the reason of the first put that failed, or else what `write` left
// in `reason`, which the steps after it may overwrite.
bool PutInto(int fd, const std::function<bool(const PutText& put)>& write,
             const std::string& reason, std::string* failure) {
  bool ok = write([fd, failure](std::string_view text) {
    if (WriteAll(fd, text)) return true;
    if (failure->empty()) *failure = Reason();
    return false;
  });
  if (!ok && failure->empty()) *failure = reason;
  return ok;
}

}  // namespace

// Written as a settings write is, so that links, read-only files and files
// with several names are handled as Windows handles them.
Replaced ReplaceWithNew(const std::string& path,
                        const std::function<bool(const PutText& put)>& write,
                        std::string* reason) {
  std::string target, failure;
  struct stat st;
  if (!WritableTarget(path, &target, &st, reason)) return Replaced::kFailed;
  RemoveStaleTemps(target);
  if (st.st_nlink > 1) return Replaced::kInPlace;
  Content content{st.st_size, [&](int fd) {
                    return PutInto(fd, write, *reason, &failure);
                  }};
  int createError = 0;
  if (ReplaceThroughTemp(target, &st, content, st.st_mode & 07777, target, true,
                         &createError, reason))
    return Replaced::kDone;
  if (!failure.empty()) *reason = failure;
  return createError == EACCES || createError == EPERM ? Replaced::kInPlace
                                                       : Replaced::kFailed;
}

bool AppendInPlace(const std::string& path,
                   const std::function<bool(const PutText& put)>& write,
                   std::string* reason) {
  std::string target, failure;
  struct stat st;
  if (!WritableTarget(path, &target, &st, reason)) return false;
  return WriteKeepingOld(
      target,
      [&] {
        int out = open(target.c_str(),
                       O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        bool written = out >= 0 && PutInto(out, write, *reason, &failure);
        bool ok = written && fsync(out) == 0;
        if (!ok && failure.empty()) failure = Reason();
        if (out >= 0) {
          if (!ok && ftruncate(out, st.st_size) != 0) failure += "; cut short";
          close(out);
        }
        if (!ok && !failure.empty()) *reason = failure;
        return ok;
      },
      reason);
}

bool RewriteInPlace(const std::string& path, std::string_view bytes,
                    std::string* reason) {
  std::string target;
  struct stat st;
  if (!WritableTarget(path, &target, &st, reason)) return false;
  Content content{static_cast<off_t>(bytes.size()),
                  [bytes](int to) { return WriteAll(to, bytes); }};
  return WriteKeepingOld(
      target,
      [&] {
        return WriteFileInPlace(target, st, content, st.st_mode & 07777,
                                reason);
      },
      reason);
}

void RemoveLeftovers(const std::string& path) {
  RemoveStaleTemps(PathAsStored(path));
}

bool AddToFile(const std::string& path, std::string_view text,
               std::string* reason) {
  AddedTo& last = TheRunState().addedTo;
  struct stat st;
  if (last.fd >= 0 &&
      (last.path != path || fstat(last.fd, &st) != 0 || st.st_nlink == 0)) {
    close(last.fd);
    last.fd = -1;
  }
  if (last.fd < 0) {
    last.fd =
        open(path.c_str(),
             O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (last.fd < 0) {
      *reason = Reason();
      return false;
    }
    last.path = path;
  }
  if (WriteAll(last.fd, text)) return true;
  *reason = Reason();
  close(last.fd);
  last.fd = -1;
  return false;
}

bool LinkFile(const std::string& existing, const std::string& link,
              std::string* reason) {
  if (::link(existing.c_str(), link.c_str()) != 0) {
    *reason = Reason();
    return false;
  }
  return true;
}

bool SyncFile(const std::string& path, std::string* reason) {
  AddedTo& last = TheRunState().addedTo;
  if (last.fd >= 0 && last.path == path) {
    if (fsync(last.fd) == 0) return true;
    *reason = Reason();
    return false;
  }
  int fd = -1;
  LookUpAsStored(path, [&fd](const std::string& tried) {
    fd = open(tried.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  });
  bool ok = fd >= 0 && fsync(fd) == 0;
  if (!ok) *reason = Reason();
  if (fd >= 0) close(fd);
  return ok;
}

bool RemoveCopiedFile(const std::string& path, std::string* reason) {
  std::string target;
  struct stat st;
  bool exists;
  if (!FollowLinks(path, &target, &st, &exists, reason)) return false;
  if (unlink(target.c_str()) == 0) return true;
  *reason = Reason();
  return false;
}

}  // namespace platform
