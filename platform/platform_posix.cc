// The project's own stand-in for the Windows services, so that every step
// of the installer builds and runs natively too. Where the two systems
// differ it does as Windows does: a name matches an entry whatever its
// case, a file without any write permission is read-only even to root, a
// write goes through a link to the file it names, and hidden and system
// files are the ones that carry those attributes (kept where Samba and
// Wine keep them, in the extended attribute user.DOSATTRIB).
#include "platform/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/characters.h"
#include "platform/files.h"
#include "platform/ini/ini_encoding.h"
#include "platform/ini/ini_text.h"
#include "platform/settings.h"
#include "platform/system.h"

namespace platform {

namespace {

constexpr int kCsidlAppData = 0x1A;
constexpr std::size_t kBlock = 64 * 1024;
constexpr unsigned long kHidden = 0x2;
constexpr unsigned long kSystem = 0x4;
const char kAttributes[] = "user.DOSATTRIB";
// A temporary file's name: a dot, the name of the file it replaces, this
// mark and characters that make it its own.
const char kTempMark[] = ".ombrel-new";
constexpr std::size_t kTempUnique = 6;
// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

// Puts errno back as it was when it goes out of scope.
struct ErrnoKept {
  int error = errno;
  ~ErrnoKept() { errno = error; }
};

std::string Reason() { return std::strerror(errno); }
std::string Reason(int error) { return std::strerror(error); }

// The process's file mode mask, read once: nothing in this program sets
// it, and reading it takes two calls, which set it and set it back.
mode_t FileMask() {
  static const mode_t mask = [] {
    mode_t read = umask(0);
    umask(read);
    return read;
  }();
  return mask;
}

bool SameWithoutCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAToZ(x) == UpperAToZ(y);
         });
}

// The names in the folder listed last, and what the folder was just before
// it was listed. The copies into one folder each look for a new name
// whatever its case, and every settings write there looks for stale
// temporary files: one listing serves them all as long as stat shows the
// folder as it was. The run's own changes there are noted as they are made;
// any other change shows in the folder's times and has it listed anew.
struct FolderCache {
  std::string folder;
  struct stat state {};
  std::vector<std::string> names;
};

FolderCache& Folders() {
  static FolderCache cache;
  return cache;
}

bool SameFolder(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The folder part of `path`, with its final separator; empty for a name
// alone, which stands in the current folder.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The names of the entries of `folder` (empty for the current one), or
// null when it cannot be listed. `known` is what stat has just shown of
// the folder, if the caller has it.
const std::vector<std::string>* FolderNames(
    const std::string& folder, const struct stat* known = nullptr) {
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

// Tells the cache that this run has just added the entry `path` to its
// folder, or removed it.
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

// The hidden and system attributes, from the text form "0x" and hex digits
// in which Samba, Wine and others keep them; none for any other form.
unsigned long DosAttributes(const std::string& path) {
  char value[32];
  ssize_t n = getxattr(path.c_str(), kAttributes, value, sizeof value - 1);
  if (n < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
    return 0;
  value[n] = '\0';
  return std::strtoul(value + 2, nullptr, 16) & (kHidden | kSystem);
}

// What `path` names, whatever the case of its pieces; the usual path that
// stands as it is spelled costs one lookup.
bool StatStored(const std::string& path, struct stat* st) {
  if (stat(path.c_str(), st) == 0) return true;
  if (errno != ENOENT) return false;
  std::string stored = StoredAfterMiss(path);
  return stored != path && stat(stored.c_str(), st) == 0;
}

// Settings, scripts and the profile file are regular files; anything else
// (a folder, a pipe, a device) would block a run or never end.
const char kNotARegularFile[] = "not a regular file";

// A file may grow while it is read, but by no more than this: a file that
// is still being written without end is no settings file.
constexpr std::size_t kMaxGrowth = std::size_t{256} << 20;

std::string NotRegular(mode_t mode) {
  return S_ISDIR(mode) ? Reason(EISDIR) : kNotARegularFile;
}

// Opens a regular file to read, whatever the case of its name, without ever
// blocking on another kind; -1 with the reason when it is none or cannot be
// opened. `st` gets what the file was when it was opened.
int OpenRegular(const std::string& path, struct stat* st, std::string* reason) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    std::string stored = StoredAfterMiss(path);
    if (stored != path) fd = open(stored.c_str(), flags);
  }
  if (fd < 0) {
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
             struct stat* info = nullptr) {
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

// The new content of a file: its size, and how to write it to a descriptor
// from its start.
struct Content {
  off_t size;
  std::function<bool(int fd)> write;
};

Content BytesContent(const std::string& bytes) {
  return {static_cast<off_t>(bytes.size()),
          [&bytes](int fd) { return WriteAll(fd, bytes); }};
}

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

// The settings file read last, decoded, and what the file was then. Like
// the Windows profile functions, which keep the file they read last, a run
// of reads of one file reads it once; a file that stat shows to have
// changed in any way (another file in its place, another size or time) is
// read anew.
struct ReadCache {
  std::string path;
  struct stat file {};
  ini::FileText text;
  // Where the text's section read last stands, for the next read.
  ini::SectionHint section;
};

ReadCache& Cache() {
  static ReadCache cache;
  return cache;
}

// Empties the cache and gives its memory back: an assignment of an empty
// cache could keep the text's buffer. Every write does it first, so that a
// write never starts from a text that may be stale, and holds the file
// once less.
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

// The file that a write to `path` changes: where its symbolic links lead,
// as Windows writes through a link, each name matched whatever its case;
// `st` gets what it is, and `exists` is false where there is none yet. A
// link to nothing leads to the file it names, which the write creates.
bool FollowLinks(std::string path, std::string* target, struct stat* st,
                 bool* exists, std::string* reason) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    if (lstat(path.c_str(), st) != 0) {
      std::string stored = errno == ENOENT ? StoredAfterMiss(path) : path;
      if (stored != path) {
        path = stored;
        continue;
      }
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

// Copies the extended attributes of `from` (the hidden and system ones
// among them, and access lists) onto `fd`, as far as the user may.
void CopyExtendedAttributes(const std::string& from, int fd) {
  ssize_t size = listxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = listxattr(from.c_str(), names.data(), names.size());
  for (std::size_t pos = 0; size > 0 && pos < static_cast<std::size_t>(size);
       pos = names.find('\0', pos) + 1) {
    const char* name = names.c_str() + pos;
    ssize_t length = getxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    std::string value(static_cast<std::size_t>(length), '\0');
    length = getxattr(from.c_str(), name, value.data(), value.size());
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

// Removes the temporary files that earlier runs, killed before they could
// rename or remove them, left in the folder of `file`: those of settings
// files and of copies alike, as each version's copies go to a folder that
// also holds one of its settings files.
void RemoveStaleTemps(const std::string& file) {
  std::string folder = FolderOf(file);
  const std::vector<std::string>* listed = FolderNames(folder);
  if (!listed) return;
  const std::string mark = kTempMark;
  std::vector<std::string> stale;
  for (const std::string& name : *listed) {
    std::size_t at =
        name.size() - std::min(name.size(), mark.size() + kTempUnique);
    if (name[0] == '.' && at > 1 && name.compare(at, mark.size(), mark) == 0)
      stale.push_back(name);
  }
  for (const std::string& name : stale)
    if (unlink((folder + name).c_str()) == 0)
      NoteOwnChange(folder + name, false);
}

// Gives the file without a name open at `fd` the name `target`: by its
// descriptor where the system lets the process that made the file do so,
// which spares the lookup of its path in /proc, and elsewhere by that path.
bool LinkUnnamed(int fd, const std::string& target) {
  if (linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(),
                AT_SYMLINK_FOLLOW) == 0;
}

// Puts a file where there is none yet: written as a file without a name
// in its folder, then given the name once it is whole, so that a killed
// run leaves nothing behind. False, having changed nothing, where the
// system cannot do that or the name has been taken since; the caller then
// goes through a named temporary file.
bool PutNewUnnamed(const std::string& target, const Content& content,
                   mode_t mode, const std::string& attributesFrom,
                   bool durable) {
  std::string folder = FolderOf(target);
  // No one else can open a file without a name, so it may take its mode
  // as it is made, where the process's mask leaves that mode whole.
  bool modeAtOnce = (mode & ~mode_t{0777}) == 0 && (mode & FileMask()) == 0;
  int fd = open(folder.empty() ? "." : folder.c_str(),
                O_TMPFILE | O_RDWR | O_CLOEXEC, modeAtOnce ? mode : 0600);
  if (fd < 0) return false;
  bool ok = content.write(fd);
  if (ok && !attributesFrom.empty()) CopyExtendedAttributes(attributesFrom, fd);
  ok = ok && (modeAtOnce || fchmod(fd, mode) == 0) &&
       (!durable || fsync(fd) == 0);
  ok = ok && LinkUnnamed(fd, target);
  close(fd);
  if (ok) NoteOwnChange(target, true);
  return ok;
}

// Replaces `target` through a temporary file beside it and a rename, so
// that a reader sees the old file or the new one, never a mix. Each write
// makes a temporary file of its own, which only the owner may read or
// write until it is done. The new file keeps the owner of the old one
// where the user may keep it, and takes `mode` and the extended attributes
// of `attributesFrom` just before it takes the old one's place. A
// `durable` file is on disk before it takes that place, so that not even a
// power cut can leave it empty. `createError` tells why no temporary file
// could be made.
bool ReplaceThroughTemp(const std::string& target, const struct stat* old,
                        const Content& content, mode_t mode,
                        const std::string& attributesFrom, bool durable,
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
  if (ok && !attributesFrom.empty()) CopyExtendedAttributes(attributesFrom, fd);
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
  if (ok) NoteOwnChange(target, true);
  return ok;
}

// A file without any write permission is read-only even to root, as the
// read-only attribute stops administrators on Windows; the system's own
// check comes on top. False with the reason for a file that may not be
// written.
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

// Gives `target` (no link), which is `old` or does not exist yet, new
// content, or leaves it as it was and gives the reason. A file that may
// not be written is not replaced either, as on Windows. A file with more
// names than one is written in place, so that every name still shows the
// same file, and so is one whose folder refuses a temporary file while the
// file itself may be written.
bool PutFile(const std::string& target, const struct stat* old,
             const Content& content, mode_t mode,
             const std::string& attributesFrom, bool durable,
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
  int fd = open(target.c_str(),
                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *reason = Reason();
    return false;
  }
  bool ok = WriteInPlace(fd, *old, content, mode, reason);
  if (close(fd) != 0 && ok) {
    ok = false;
    *reason = Reason();
  }
  return ok;
}

// The decoded text of `path`, or null when it cannot be read.
const ini::FileText* DecodedFile(const std::string& path) {
  ReadCache& cache = Cache();
  struct stat now;
  if (!StatStored(path, &now)) return nullptr;
  if (cache.path == path && Unchanged(now, cache.file)) return &cache.text;
  DropCache();
  std::string bytes, reason;
  if (!ReadAll(path, &bytes, &reason, &cache.file)) return nullptr;
  cache.text = ini::Decode(std::move(bytes));
  cache.path = path;
  return &cache.text;
}

// Sets `keys` of `section` in `text`, one after the other.
void AssignKeys(ini::FileText* text, const std::string& section,
                const KeyValues& keys) {
  std::string inFile = ini::ToFileText(text->encoding, section);
  for (const auto& [key, value] : keys)
    text->text =
        ini::Assign(text->text, inFile, ini::ToFileText(text->encoding, key),
                    ini::ToFileText(text->encoding, value));
}

mode_t NewFileMode() { return 0666 & ~FileMask(); }

}  // namespace

std::string TempPrefixFor(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + kTempMark;
}

// One lookup when the path stands as it is spelled, which is the usual
// case.
std::string PathAsStored(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0 || errno != ENOENT)
    return path;
  return StoredAfterMiss(path);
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
  return StatStored(path, &st) && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return StatStored(path, &st) && S_ISDIR(st.st_mode);
}

bool CanReadFile(const std::string& path, std::string* reason) {
  struct stat st;
  int fd = OpenRegular(path, &st, reason);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// As CopyFile does, the copy takes the source's attributes, and a hidden
// file is not replaced.
bool CopyFileReplacing(const std::string& from, const std::string& to,
                       std::string* reason) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  std::string source = from, target;
  struct stat st, old;
  bool exists;
  int in = open(source.c_str(), flags);
  if (in < 0 && errno == ENOENT) {
    source = StoredAfterMiss(from);
    if (source != from) in = open(source.c_str(), flags);
  }
  if (in < 0) {
    *reason = Reason();
    return false;
  }
  bool ok = fstat(in, &st) == 0;
  if (!ok) *reason = Reason();
  if (ok && !S_ISREG(st.st_mode)) {
    ok = false;
    *reason = NotRegular(st.st_mode);
  }
  ok = ok && FollowLinks(to, &target, &old, &exists, reason);
  if (ok && exists && (DosAttributes(target) & kHidden)) {
    ok = false;
    *reason = Reason(EACCES);
  }
  if (ok)
    ok = PutFile(
        target, exists ? &old : nullptr,
        {st.st_size, [&](int fd) { return CopyAll(in, fd, st.st_size); }},
        st.st_mode & 07777, source, false, reason);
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

bool CreateFolder(const std::string& path, std::string* reason) {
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
    std::string path = stored + entry->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        !(DosAttributes(path) & (kHidden | kSystem)))
      names->push_back(entry->d_name);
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
  if (!file && fd >= 0) close(fd);
  return file;
}

std::string TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder && *folder ? folder : "/tmp";
  return path.back() == '/' ? path : path + "/";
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
  std::string block(kBlock, '\0');
  while (ok) {
    ssize_t n = read(fd, block.data(), std::min(left + 1, kBlock));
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
    if (!take(std::string_view(block.data(), static_cast<std::size_t>(n))))
      break;
  }
  close(fd);
  return ok;
}

// A value is cut after kMaxValue characters, as the caller receives them.
// The reads of one section, key after key, find it once.
std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  std::string value;
  const ini::FileText* text = DecodedFile(file);
  if (!text ||
      !ini::Lookup(text->text, ini::ToFileText(text->encoding, section),
                   ini::ToFileText(text->encoding, key), &value,
                   &Cache().section))
    return fallback.substr(0, ini::kMaxValue);
  return ini::FromFileText(text->encoding, value).substr(0, ini::kMaxValue);
}

bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value) {
  return SetProfileStrings(file, section, {{key, value}}) == 1;
}

// The file keeps its encoding; a new file is written in the code page.
std::size_t SetProfileStrings(const std::string& file,
                              const std::string& section,
                              const KeyValues& keys) {
  DropCache();
  std::string target, bytes, reason, attributesFrom;
  struct stat st;
  bool exists;
  if (!FollowLinks(file, &target, &st, &exists, &reason) ||
      (exists && !ReadAll(target, &bytes, &reason)))
    return 0;
  mode_t mode = exists ? st.st_mode & 07777 : NewFileMode();
  if (exists) attributesFrom = target;
  ini::FileText text = ini::Decode(std::move(bytes));
  AssignKeys(&text, section, keys);
  // A file in the code page is its text: Encode would copy it once more.
  bytes = text.encoding == ini::Encoding::kCodePage ? std::move(text.text)
                                                    : ini::Encode(text);
  RemoveStaleTemps(target);
  return PutFile(target, exists ? &st : nullptr, BytesContent(bytes), mode,
                 attributesFrom, true, &reason)
             ? keys.size()
             : 0;
}

namespace {

// The code page's text as the file holds it: UTF-16 when it is marked so.
std::string InFileEncoding(bool unicode, std::string_view text) {
  if (!unicode) return std::string(text);
  return ini::Encode({ini::Encoding::kUtf16Le,
                      ini::ToFileText(ini::Encoding::kUtf16Le, text), ""})
      .substr(2);
}

// What an append needs to know of a file's first and last bytes: whether
// it is UTF-16, and whether its last line lacks its break.
void HeadAndTail(int fd, off_t size, bool* unicode, bool* lacksBreak) {
  char head[2] = {0, 0}, tail[2] = {0, 0};
  *unicode = size >= 2 && pread(fd, head, 2, 0) == 2 && head[0] == '\xff' &&
             head[1] == '\xfe';
  if (*unicode)
    *lacksBreak = size > 2 && (pread(fd, tail, 2, size - 2) != 2 ||
                               tail[0] != '\n' || tail[1] != '\0');
  else
    *lacksBreak =
        size > 0 && (pread(fd, tail, 1, size - 1) != 1 || tail[0] != '\n');
}

// Writes to `fd` a line break when `addedBreak`, then the text that
// `produce` puts, in the file's encoding. A failure of `produce` keeps the
// reason it gave in `reason`; one of a write, the system's: `failure` gets
// it.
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

}  // namespace

// The new file is the old bytes, copied a block at a time, then the text:
// the same way as a settings write, so that links, read-only files and
// files with several names are handled as Windows handles them.
bool AppendText(const std::string& path,
                const std::function<bool(const PutText& put)>& produce,
                bool* addedBreak, std::string* reason) {
  DropCache();
  std::string target;
  struct stat st;
  bool exists;
  if (!FollowLinks(path, &target, &st, &exists, reason)) return false;
  if (!exists) {
    *reason = Reason(ENOENT);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = NotRegular(st.st_mode);
    return false;
  }
  int in = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) {
    *reason = Reason();
    return false;
  }
  bool unicode;
  HeadAndTail(in, st.st_size, &unicode, addedBreak);
  std::string failure;
  auto putAll = [&](int fd) {
    return PutProduced(fd, unicode, *addedBreak, produce, *reason, &failure);
  };
  // As for any write: a file that may not be written is not changed.
  if (!MayWrite(target, st, reason)) {
    close(in);
    return false;
  }
  RemoveStaleTemps(target);
  bool ok = false, inPlace = st.st_nlink > 1;
  if (!inPlace) {
    Content content{
        st.st_size, [&](int fd) {
          std::string block(kBlock, '\0');
          for (off_t at = 0; at < st.st_size;) {
            ssize_t n = pread(in, block.data(), kBlock, at);
            if (n <= 0 ||
                !WriteAll(fd, std::string_view(block.data(),
                                               static_cast<std::size_t>(n))))
              return false;
            at += n;
          }
          return putAll(fd);
        }};
    int createError = 0;
    ok = ReplaceThroughTemp(target, &st, content, st.st_mode & 07777, target,
                            true, &createError, reason);
    inPlace = !ok && (createError == EACCES || createError == EPERM);
  }
  if (inPlace) {
    // Several names share the file, or its folder refuses a new one: the
    // text goes onto its end in place, and a failure cuts it back.
    int out = open(target.c_str(),
                   O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ok = out >= 0 && putAll(out) && fsync(out) == 0;
    if (!ok && failure.empty()) failure = Reason();
    if (out >= 0) {
      if (!ok && ftruncate(out, st.st_size) != 0) failure += "; cut short";
      close(out);
    }
  }
  close(in);
  if (!ok && !failure.empty()) *reason = failure;
  return ok;
}

// The file is read whole, as a settings write reads it, and written once
// through a temporary file: one sync and one swap where the two steps take
// two of each.
bool SetKeysAndAppend(const std::string& path, const std::string& section,
                      const KeyValues& keys, const KeyValues& after,
                      const std::function<bool(const PutText& put)>& produce,
                      bool* addedBreak, bool* afterSet, std::string* reason) {
  *afterSet = false;
  DropCache();
  std::string target, bytes;
  struct stat st;
  bool exists;
  if (!FollowLinks(path, &target, &st, &exists, reason)) return false;
  if (!exists || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    *reason = "the file must be written step by step";
    return false;
  }
  if (!MayWrite(target, st, reason) || !ReadAll(target, &bytes, reason))
    return false;
  ini::FileText text = ini::Decode(std::move(bytes));
  std::string inFile = ini::ToFileText(text.encoding, section);
  AssignKeys(&text, section, keys);
  // Each key of `after` either replaces its line or goes at the end of a
  // section that another follows: setting it before the text gives the
  // bytes that setting it after would give. Setting one of them changes
  // neither for the others.
  *afterSet =
      !after.empty() &&
      std::all_of(after.begin(), after.end(), [&](const auto& pair) {
        return ini::PlaceIsFixed(text.text, inFile,
                                 ini::ToFileText(text.encoding, pair.first));
      });
  if (*afterSet) AssignKeys(&text, section, after);
  bool unicode = text.encoding == ini::Encoding::kUtf16Le;
  bytes = unicode ? ini::Encode(text) : std::move(text.text);
  text = {};
  std::size_t size = bytes.size();
  *addedBreak = unicode ? size > 2 && bytes.compare(size - 2, 2, "\n\0", 2) != 0
                        : size > 0 && bytes.back() != '\n';
  std::string failure;
  Content content{static_cast<off_t>(size), [&](int fd) {
                    return WriteAll(fd, bytes) &&
                           PutProduced(fd, unicode, *addedBreak, produce,
                                       *reason, &failure);
                  }};
  RemoveStaleTemps(target);
  int createError = 0;
  bool ok = ReplaceThroughTemp(target, &st, content, st.st_mode & 07777, target,
                               true, &createError, reason);
  if (!ok && !failure.empty()) *reason = failure;
  if (!ok) *afterSet = false;
  return ok;
}

// Read whole, as a settings write reads it, and written the same way.
bool EditText(
    const std::string& path,
    const std::function<bool(std::string* bytes, const Spell& spell)>& edit,
    std::string* reason) {
  DropCache();
  std::string target, bytes;
  struct stat st;
  bool exists;
  if (!FollowLinks(path, &target, &st, &exists, reason)) return false;
  if (!exists) {
    *reason = Reason(ENOENT);
    return false;
  }
  if (!ReadAll(target, &bytes, reason)) return false;
  bool unicode = bytes.rfind("\xff\xfe", 0) == 0;
  if (!edit(&bytes, [unicode](std::string_view text) {
        return InFileEncoding(unicode, text);
      }))
    return true;
  RemoveStaleTemps(target);
  return PutFile(target, &st, BytesContent(bytes), st.st_mode & 07777, target,
                 true, reason);
}

// A file that is not there holds no key to remove.
bool DeleteProfileKey(const std::string& file, const std::string& section,
                      const std::string& key) {
  DropCache();
  std::string target, bytes, reason;
  struct stat st;
  bool exists;
  if (!FollowLinks(file, &target, &st, &exists, &reason)) return false;
  if (!exists) return true;
  if (!ReadAll(target, &bytes, &reason)) return false;
  ini::FileText text = ini::Decode(std::move(bytes));
  std::string changed =
      ini::Remove(text.text, ini::ToFileText(text.encoding, section),
                  ini::ToFileText(text.encoding, key));
  if (changed == text.text) return true;
  text.text = std::move(changed);
  std::string encoded = ini::Encode(text);
  RemoveStaleTemps(target);
  return PutFile(target, &st, BytesContent(encoded), st.st_mode & 07777, target,
                 true, &reason);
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
  const ini::FileText* text = DecodedFile(file);
  if (!text) return {};
  return FromFileNames(
      text->encoding,
      ini::KeyNames(text->text, ini::ToFileText(text->encoding, section)));
}

std::vector<std::string> ProfileSections(const std::string& file) {
  const ini::FileText* text = DecodedFile(file);
  if (!text) return {};
  return FromFileNames(text->encoding, ini::SectionNames(text->text));
}

void RemoveLeftovers(const std::string& path) {
  RemoveStaleTemps(PathAsStored(path));
}

namespace {

// The file added to last, still open: an install record takes a line
// before each change, and an open for each line would cost more than the
// line. A file that has lost its name since is opened anew.
struct AddedTo {
  std::string path;
  int fd = -1;
};

AddedTo& LastAddedTo() {
  static AddedTo last;
  return last;
}

}  // namespace

bool AddToFile(const std::string& path, std::string_view text,
               std::string* reason) {
  AddedTo& last = LastAddedTo();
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

bool SyncFile(const std::string& path, std::string* reason) {
  AddedTo& last = LastAddedTo();
  if (last.fd >= 0 && last.path == path) {
    if (fsync(last.fd) == 0) return true;
    *reason = Reason();
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  bool ok = fd >= 0 && fsync(fd) == 0;
  if (!ok) *reason = Reason();
  if (fd >= 0) close(fd);
  return ok;
}

bool SyncFolder(const std::string& folder, std::string* reason) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = fd >= 0 && fsync(fd) == 0;
  if (!ok) *reason = Reason();
  if (fd >= 0) close(fd);
  return ok;
}

bool IsPlainFolder(const std::string& path) {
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
  if (unlink(PathAsStored(path).c_str()) == 0) return true;
  *reason = Reason();
  return false;
}

bool RemoveFolder(const std::string& path, std::string* reason) {
  if (rmdir(PathAsStored(path).c_str()) == 0) return true;
  *reason = Reason();
  return false;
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

// The same file is the same inode, however the path to it is spelled.
bool IsRunningProgram(const std::string& path) {
  struct stat given, running;
  return StatStored(path, &given) && stat("/proc/self/exe", &running) == 0 &&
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
  return PutFile(file, exists ? &st : nullptr, BytesContent(text), 0600, "",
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

// The code page that the native program stands in for is 1252, Western.
bool CodePageText(std::string_view text, std::string* codePage) {
  *codePage = ini::FromFileText(ini::Encoding::kUtf16Le, text);
  return ini::ToFileText(ini::Encoding::kUtf16Le, *codePage) == text;
}

std::string TextFromCodePage(std::string_view codePage) {
  return ini::ToFileText(ini::Encoding::kUtf16Le, codePage);
}

}  // namespace platform
