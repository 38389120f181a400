// The project's own stand-in for the Windows services, so that every step
// of the installer builds and runs natively too. Where the two systems
// differ it does as Windows does: a name matches an entry whatever its
// case, a file without any write permission is read-only even to root, a
// write goes through a link to the file it names, and hidden and system
// files are the ones that carry those attributes (kept where Samba and
// Wine keep them, in the extended attribute user.DOSATTRIB).
//
// This header holds what the backend's files share among themselves: the
// constants and the helpers that more than one of them uses; the run
// state has a header of its own.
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
#include "platform/platform_posix.h"
#include "platform/posix/run_state.h"
#include "platform/settings.h"

namespace platform {

constexpr int kCsidlAppData = 0x1A;
constexpr std::size_t kBlock = 64 * 1024;
constexpr unsigned long kHidden = 0x2;
constexpr unsigned long kSystem = 0x4;
inline constexpr char kAttributes[] = "user.DOSATTRIB";
// A temporary file's name: a dot, the name of the file it replaces, this
// mark and characters that make it its own.
inline constexpr char kTempMark[] = ".ombrel-new";
constexpr std::size_t kTempUnique = 6;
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

// The folder part of `path`, with its final separator; empty for a name
// alone, which stands in the current folder.
std::string FolderOf(const std::string& path);

// The names of the entries of `folder` (empty for the current one), or
// null when it cannot be listed. `known` is what stat has just shown of
// the folder, if the caller has it.
const std::vector<std::string>* FolderNames(const std::string& folder,
                                            const struct stat* known = nullptr);

// Tells the cache that this run has just added the entry `path` to its
// folder, or removed it.
void NoteOwnChange(const std::string& path, bool present);

// The folder of `path`, kept open since the run listed it, where the
// folder is still as its listing shows it and no entry there is the last
// piece of `path`, whatever its case; -1 otherwise. A new file made
// relative to it needs no lookup of its folder's path.
int ListedFolderWithout(const std::string& path);

// A lookup of one spelling of a path, true where it found the file: a
// stat, an open, a lstat.
using Lookup = std::function<bool(const std::string& spelling)>;

// The one way a name is matched whatever its case: `lookup` runs on `path`
// as it is spelled, which is the usual case and costs nothing more; where
// that misses for want of the name (ENOENT), it runs once more on `path`
// as the file system spells it, where that differs: each piece that exists
// under another case of a to z takes that spelling, and a missing piece
// keeps the caller's. That spelling comes from the folders' listings in
// the run state, each read once for all the names looked for there.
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

// A regular file to copy from, open to read, whatever the case of its name;
// -1 with the reason when it is none or cannot be opened. `st` gets what it
// is now. Where `*held` comes back true the run state holds the descriptor
// for the next copy from the same path, and the caller leaves it open;
// else the caller closes it. A held file serves as long as its path leads
// to it: changes in place show through the descriptor, and another file in
// its place, or none, is seen by the stat of its path. `*bare` comes back
// true where the file is known to have no extended attributes: it had none
// when it was first held, and its status time, which a new attribute moves,
// has not moved since.
int OpenToCopy(const std::string& path, struct stat* st, bool* held, bool* bare,
               std::string* reason);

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
// files and of copies alike, as each version's copies go to a folder that
// also holds one of its settings files.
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
