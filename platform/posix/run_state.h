// The run state: what the POSIX services keep between calls during one
// run, in one place.
#ifndef OMBREL_PLATFORM_POSIX_RUN_STATE_H_
#define OMBREL_PLATFORM_POSIX_RUN_STATE_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ini/ini_encoding.h"
#include "platform/ini/ini_text.h"

namespace platform {

// The listings of the folders looked at, each with what the folder was
// just before it was listed. The copies into one folder each look for a
// new name whatever its case, and every settings write there looks for
// stale temporary files: one listing of each folder serves them all, for
// the whole run, as long as stat shows the folder as it was. The run's own
// changes there are noted as they are made; any other change shows in the
// folder's times and has it listed anew. A run looks at a few dozen
// folders, so the listings stay small.
struct FolderListing {
  FolderListing() = default;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  ~FolderListing() {
    if (fd >= 0) close(fd);
  }
  struct stat state {};
  std::vector<std::string> names;
  // The same names in capitals a to z, for a new copy's look for its name.
  std::unordered_multiset<std::string> inCapitals;
  // False where the listing was cut short: it is never taken again.
  bool whole = false;
  // The folder listed, kept open: after the run's own change there, its
  // new state is read from it, and a new copy goes in relative to it,
  // without a lookup of its path. A lookup by path still checks the
  // listing against the path's stat, which shows another folder put in
  // its place; a copy made before that goes into the folder listed.
  int fd = -1;
};
using FolderCache = std::map<std::string, FolderListing>;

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

// The file added to last, still open: an install record takes a line
// before each change, and an open for each line would cost more than the
// line. A file that has lost its name since is opened anew.
struct AddedTo {
  std::string path;
  int fd = -1;
};

// The files copied from, kept open: a run copies each shipped file into
// every version, and an open and a close for each copy cost more than the
// stat that shows the name still leads to the file held. A file is held
// from its second copy on, so that one copied once (a user's file, kept
// before it is replaced) holds none, and at most kMaxHeld are held, or a
// quarter of the descriptors the process may open where that is fewer.
struct CopySource {
  CopySource() = default;
  CopySource(const CopySource&) = delete;
  CopySource& operator=(const CopySource&) = delete;
  ~CopySource() {
    if (fd >= 0) close(fd);
  }
  // -1 where the file has been copied from once and is not held.
  int fd = -1;
  // The file held, its status when it was first held, and whether it had
  // extended attributes then.
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
  bool bare = false;
};
struct CopySources {
  static constexpr std::size_t kMaxHeld = 256;
  std::map<std::string, CopySource> byPath;
};

// What the services keep between calls during one run, each part a cache
// of something the run looks at again and again. It lives as long as the
// process: the read cache is dropped by every write (DropCache) and
// replaced by a read of another file or of a changed one, a folder's
// listing is read anew once stat shows the folder changed, and the file
// added to last is closed when another is added to or it has lost its
// name, and a file copied from is opened anew once its name leads to
// another. Nothing of it reaches the disk.
struct RunState {
  FolderCache folders;
  ReadCache read;
  AddedTo addedTo;
  CopySources sources;
  // Where the program was started from.
  std::string moduleFileName;
};

RunState& TheRunState();

FolderCache& Folders();

ReadCache& Cache();

// Empties the cache and gives its memory back: an assignment of an empty
// cache could keep the text's buffer. Every write does it first, so that a
// write never starts from a text that may be stale, and holds the file
// once less.
void DropCache();

AddedTo& LastAddedTo();

CopySources& Sources();

}  // namespace platform

#endif  // OMBREL_PLATFORM_POSIX_RUN_STATE_H_
