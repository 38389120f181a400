// The project's own stand-in for the Windows services, so that every step
// of the installer builds and runs natively too. Where the two systems
// differ it does as Windows does: a name that the caller spells matches an
// entry whatever its case (in the services listed below), a file without any
// write permission is read-only even to root, a write goes through a link to
// the file it names, and hidden and system files are the ones that carry those
// attributes (kept where Samba and Wine keep them, in the extended attribute
// user.DOSATTRIB).
//
// Names are matched whatever their case by the services that look up a
// path the caller spelled: the reads, the settings files, the copies and
// the writes, CreateFolder, CreateEmptyFile, OrdinaryFiles, EntryNames,
// SyncFile, SyncFolder and the removals. FolderEntries, AddToFile, LinkFile
// and IsPlainFolder take the path as given, and so do OpenForWriting, the
// list of apps' entry, RemoveOwnCopy and the run lock: their paths are
// ones the program has made or found itself.
//
// This one header holds what the backend shows of itself beyond the
// common services, for its tests, and what its files share among
// themselves: the constants, the helpers that more than one of them uses
// and the state they keep during a run.
#ifndef OMBREL_PLATFORM_POSIX_POSIX_H_
#define OMBREL_PLATFORM_POSIX_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/ini_encoding.h"
#include "platform/ini/ini_text.h"
#include "platform/settings.h"

namespace platform {

// How the names of the temporary files through which `path` is replaced
// start: beside it, hidden; six characters of each write's own follow.
std::string TempPrefixFor(const std::string& path);

// `path` as the file system spells it: each piece that exists under another
// case of a to z takes that spelling, as Windows matches names, and a
// missing piece keeps the caller's.
std::string PathAsStored(const std::string& path);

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

// The file added to last, still open, as the Windows backend keeps its
// handle: an install record takes a line before each change. A file that
// has lost its name since is opened anew.
struct AddedTo {
  std::string path;
  int fd = -1;
};

// What the services keep between calls during one run. It lives as long
// as the process: the read cache is dropped by every write (DropCache) and
// replaced by a read of another file or of a changed one, and the file
// added to last is closed when another is added to or it has lost its
// name. Nothing of it reaches the disk.
struct RunState {
  ReadCache read;
  AddedTo addedTo;
};

RunState& TheRunState();

// Empties the read cache and gives its memory back: an assignment of an
// empty cache could keep the text's buffer. Every write does it first, so
// that a write never starts from a text that may be stale, and holds the
// file once less.
void DropCache();

constexpr int kCsidlAppData = 0x1A;
constexpr unsigned long kHidden = 0x2;
constexpr unsigned long kSystem = 0x4;
inline constexpr char kAttributes[] = "user.DOSATTRIB";
// A temporary file's name: a dot, the name of the file it replaces, this
// mark and characters that make it its own.
inline constexpr char kTempMark[] = ".ombrel-new";
constexpr std::size_t kTempUnique = 6;
// The name under which a file's old bytes stay while it is written in
// place: a dot, the file's name and this mark.
inline constexpr char kOldMark[] = ".ombrel-old";
// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

// Puts errno back as it was when it goes out of scope.
struct ErrnoKept {
  int error = errno;
  ~ErrnoKept() { errno = error; }
};

inline std::string Reason() { return std::strerror(errno); }
inline std::string Reason(int error) { return std::strerror(error); }

// The process's file mode mask, read once: nothing in this program sets
// it, and reading it takes two calls, which set it and set it back.
inline mode_t FileMask() {
  static const mode_t mask = [] {
    mode_t read = umask(0);
    umask(read);
    return read;
  }();
  return mask;
}

// What stands before the last name of `path`, its separator and any
// before it kept as they are; empty for a name alone, which stands in the
// current folder. (FolderOf, in files.h, gives a folder with exactly one.)
std::string FolderPrefix(const std::string& path);

// The names of the entries of `folder` (empty for the current one), "."
// and ".." among them, listed now. False with errno where it cannot be
// listed, or not to its end: `names` then holds what was read.
bool FolderNames(const std::string& folder, std::vector<std::string>* names);

// A lookup of one spelling of a path, true where it found the file: a
// stat, an open, a lstat.
using Lookup = std::function<bool(const std::string& spelling)>;

// The one way a name is matched whatever its case: `lookup` runs on `path`
// as it is spelled, which is the usual case and costs nothing more; where
// that misses for want of the name (ENOENT), it runs once more on `path`
// as the file system spells it, where that differs: each piece that exists
// under another case of a to z takes that spelling, and a missing piece
// keeps the caller's. That spelling comes from listings of the folders.
// `stored`, if given, gets the spelling the lookup ran on last; errno is
// that lookup's.
bool LookUpAsStored(const std::string& path, const Lookup& lookup,
                    std::string* stored = nullptr);

// stat of what `path` names, whatever the case of its pieces.
bool StatAsStored(const std::string& path, struct stat* st);

// The hidden and system attributes, from the text form "0x" and hex digits
// in which Samba, Wine and others keep them; none for any other form.
unsigned long DosAttributes(const std::string& path);

std::string NotRegular(mode_t mode);

bool ReadAll(const std::string& path, std::string* bytes, std::string* reason,
             struct stat* info = nullptr);

// Opens a regular file to read, whatever the case of its name, without ever
// blocking on another kind; -1 with the reason when it is none or cannot be
// opened. `st` gets what the file was when it was opened.
int OpenRegular(const std::string& path, struct stat* st, std::string* reason);

bool WriteAll(int fd, std::string_view bytes);

// The new content of a file: its size, and how to write it to a descriptor
// from its start.
struct Content {
  off_t size;
  std::function<bool(int fd)> write;
};

Content BytesContent(const std::string& bytes);

// The file that a write to `path` changes: where its symbolic links lead,
// as Windows writes through a link, each name matched whatever its case;
// `st` gets what it is, and `exists` is false where there is none yet. A
// link to nothing leads to the file it names, which the write creates.
bool FollowLinks(std::string path, std::string* target, struct stat* st,
                 bool* exists, std::string* reason);

// Removes the temporary files that earlier runs, killed before they could
// rename or remove them, left in the folder of `file`: those of settings
// files and of copies alike. Where a power cut stopped a write in place,
// the file's old bytes kept beside it are put back first.
void RemoveStaleTemps(const std::string& file);

// The file whose extended attributes a new file takes: one open at `fd`,
// or else the one at `path`; none when both are unset.
struct AttributesFrom {
  AttributesFrom(const std::string& path = "") : path(path) {}
  explicit AttributesFrom(int fd) : fd(fd) {}
  bool None() const { return fd < 0 && path.empty(); }
  std::string path;
  int fd = -1;
};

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
                        const AttributesFrom& attributesFrom, bool durable,
                        int* createError, std::string* reason);

// A file without any write permission is read-only even to root, as the
// read-only attribute stops administrators on Windows; the system's own
// check comes on top. False with the reason for a file that may not be
// written.
bool MayWrite(const std::string& target, const struct stat& st,
              std::string* reason);

// Gives `target` (no link), which is `old` or does not exist yet, new
// content, or leaves it as it was and gives the reason. A file that may
// not be written is not replaced either, as on Windows. A file with more
// names than one is written in place, so that every name still shows the
// same file, and so is one whose folder refuses a temporary file while the
// file itself may be written.
bool PutFile(const std::string& target, const struct stat* old,
             const Content& content, mode_t mode,
             const AttributesFrom& attributesFrom, bool durable,
             std::string* reason);

// The mode of a new file: what the file mode mask leaves of 0666.
mode_t NewFileMode();

// Writes to `fd` a line break when `addedBreak`, then the text that
// `produce` puts, in the file's encoding. A failure of `produce` keeps the
// reason it gave in `reason`; one of a write, the system's: `failure` gets
// it.
bool PutProduced(int fd, bool unicode, bool addedBreak,
                 const std::function<bool(const PutText& put)>& produce,
                 const std::string& reason, std::string* failure);

}  // namespace platform

#endif  // OMBREL_PLATFORM_POSIX_POSIX_H_
