// The operating system's services for paths, files and folders: read,
// write whole or in place, sync, list and remove.
//
// One seam, two backends with the same files by concept: platform/win32/
// calls the Win32 API, platform/posix/ is the project's own stand-in for
// it. Each backend carries out the services here in its files.cc (folders,
// listings, the log's file, removals), reads.cc and writes.cc, but for
// these, which are written once above them, over the other services:
// NativeSeparators, FolderOf and NameBefore (platform/names.cc), AppendText and
// EditText (platform/text_edits.cc). Every text that crosses the seam is
// UTF-8, which can spell every path; the backends convert at their edge.
//
// Errors, for every service of the seam (here, settings.h, system.h): a
// call that can fail says so in its answer (false, kFailed, null, an empty
// path, fewer keys written than given), except the profile reads, which
// give their fallback or nothing as the Windows functions do. An out
// argument holds what the call gives only when it succeeds; after a
// failure it is not to be read, but where a service says it tells how far
// the call went (`addedBreak`, `keysSet`). A `reason` is set
// when the call fails, to the system's own text for the error (on Windows
// FormatMessage's for GetLastError, natively strerror's), to a short text
// of the platform's own where the system reports none, or to what the
// caller's `produce` or `write` left there when that failed; after a
// success it is not to be read. A service that takes no `reason` gives
// none: its caller says in its own words what failed.
#ifndef OMBREL_PLATFORM_FILES_H_
#define OMBREL_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The size of the blocks in which files are read and written a block at a
// time, so that a long file costs no more memory than a short one.
constexpr std::size_t kBlock = 64 * 1024;

// The character that separates the pieces of a path.
char PathSeparator();

// `path` with every backslash turned into the platform's separator, for
// paths the installer spells out itself.
std::string NativeSeparators(std::string path);

// The folder of the file `path`, ending with exactly one `separator`
// however many stand before the file's name; the separator alone for a
// name without a folder.
std::string FolderOf(const std::string& path, char separator);

// True only for an existing entry that is not a folder.
bool FileExists(const std::string& path);

// True only for an existing folder.
bool FolderExists(const std::string& path);

// The size in bytes of the existing file `path`, without reading it. False
// with the system's reason when it cannot be looked up.
bool FileSize(const std::string& path, unsigned long long* size,
              std::string* reason);

// Whether `path` can be opened for reading: the profile functions give
// their fallback alike for a key that is not there and for a file they
// could not open, so a read is trusted only after this. False with the
// system's reason.
bool CanReadFile(const std::string& path, std::string* reason);

// Copies `from` to `to`, replacing an existing file. On failure returns
// false and puts the system's reason into `reason`.
bool CopyFileReplacing(const std::string& from, const std::string& to,
                       std::string* reason);

// Creates an empty file where none exists; never touches an existing one.
// On failure returns false with the system's reason.
bool CreateEmptyFile(const std::string& path, std::string* reason);

// Creates one folder. On failure returns false with the system's reason.
bool CreateFolder(const std::string& path, std::string* reason);

// Names of the ordinary files in `folder` (a path ending with a separator):
// never folders, hidden files, system files or volume labels. In name order,
// as NTFS lists a folder, so that every run handles them alike. False with
// the system's reason when the folder cannot be listed.
bool OrdinaryFiles(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason);

// Opens a file for writing, created or cut to zero length, and keeps every
// other writer out while it is open (on Windows it is shared for reading
// only; natively it holds an exclusive lock), so that two runs never mix
// their lines in it. Null when it cannot be opened, or when another holds
// it open for writing; the other's file is then left as it is.
std::FILE* OpenForWriting(const std::string& path);

// Gives the bytes of `path` to `take`, a block at a time, in order, until
// the end or until `take` returns false. False with the system's reason
// when the file cannot be read.
bool ReadBlocks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* reason);

// Puts the bytes of `path` into `bytes`, which takes the file's size at
// once, so that a large file is held once and not grown into. False with
// the system's reason when the file cannot be read.
bool ReadWhole(const std::string& path, std::string* bytes,
               std::string* reason);

// Gives a block of text to the file being written; false when it failed.
using PutText = std::function<bool(std::string_view)>;

// Adds to the end of `path` the text in the code page that `produce` puts,
// after a line break when the file's last line has none (`addedBreak` says
// whether it did, set before `produce` is called), in the file's own encoding:
// UTF-16 when it starts with that mark. Whole or not at all: the new file (the
// old bytes unchanged, then the text) is made beside the old one and takes its
// place once it is on disk. False with the reason when the file could not be
// written or `produce` returned false (`reason` then holds what it set); the
// old file is then as it was.
bool AppendText(const std::string& path,
                const std::function<bool(const PutText& put)>& produce,
                bool* addedBreak, std::string* reason);

// Spells text in the code page as a text file holds it.
using Spell = std::function<std::string(std::string_view codePage)>;

// Gives `edit` the bytes of `path` and how the file spells text in the code
// page: UTF-16 when it starts with that mark. When `edit` gives true, the
// file takes the bytes it left there, whole or not at all, like AppendText;
// when it gives false, the file is not written. False with the reason when
// the file could not be read or written.
bool EditText(
    const std::string& path,
    const std::function<bool(std::string* bytes, const Spell& spell)>& edit,
    std::string* reason);

// How ReplaceWithNew ended. kInPlace: the file cannot be replaced by a new
// one, as it has more names than one or its folder refuses a new file;
// nothing has been changed, and it may still be written in place.
enum class Replaced { kDone, kFailed, kInPlace };

// Replaces the existing file `path` (through its links, whatever the case
// of its names) by the bytes that `write` puts: they go into a new file
// beside it, which takes its place, attributes, security and owner with it,
// once it is on disk, so that a reader sees the old file or the new one,
// never a mix. A file that may not be written, or is not a regular file, is
// not changed. When `write` gives false, `reason` holds the reason of the
// put that failed, or else what `write` left there; the old file is then as
// it was. On Windows the old file is put aside under a name of its own while
// the new one takes its place: where the system fails half-way, the file
// that is whole takes the name, now or at the next sweep (RemoveLeftovers),
// and no other copy goes before that.
Replaced ReplaceWithNew(const std::string& path,
                        const std::function<bool(const PutText& put)>& write,
                        std::string* reason);

// Adds what `write` puts to the end of `path` itself and puts it on disk;
// a failure cuts the file back to its old end. `reason` as for ReplaceWithNew.
bool AppendInPlace(const std::string& path,
                   const std::function<bool(const PutText& put)>& write,
                   std::string* reason);

// Writes `bytes` over `path` itself and puts them on disk.
bool RewriteInPlace(const std::string& path, std::string_view bytes,
                    std::string* reason);

// Adds `text` to the end of `path`, creating the file when needed; the text
// has reached the system before this returns, so that it outlives a killed
// run. False with the system's reason.
bool AddToFile(const std::string& path, std::string_view text,
               std::string* reason);

// Gives the existing file `existing` the second name `link`, in a folder
// of the same volume, so that both name the same bytes; nothing is
// written. False with the system's reason where the file system has no
// such names or `link` is taken.
bool LinkFile(const std::string& existing, const std::string& link,
              std::string* reason);

// Puts what was written to `path` on disk before this returns, so that it
// outlives a power cut. False with the system's reason.
bool SyncFile(const std::string& path, std::string* reason);

// Puts the names in `folder` on disk, so that a file or folder made in it
// outlives a power cut; on Windows the file system logs names itself.
bool SyncFolder(const std::string& folder, std::string* reason);

// True only for a folder that is not a link, junction or other redirection
// to another place.
bool IsPlainFolder(const std::string& path);

// Settles what a stopped run left in the folder of `path`: this installer's
// temporary files. Only one run works at a time, so none of them is in use.
// Each goes where the file it stands for is there; on Windows, where a
// replace stopped half-way has left that file's name missing, the one that
// is whole takes the name (see ReplaceWithNew).
void RemoveLeftovers(const std::string& path);

// Names of every entry of `folder` that is not a folder, hidden ones too.
// False with the system's reason when the folder cannot be listed, or not
// to its end.
bool FolderEntries(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason);

// Names of every entry of `folder`, folders too, as one listing gives them
// and in no set order: a look for many names there costs one listing. False
// with the system's reason when the folder cannot be listed.
bool EntryNames(const std::string& folder, std::vector<std::string>* names,
                std::string* reason);

// Removes a file, or an empty folder. False with the system's reason.
bool RemoveFile(const std::string& path, std::string* reason);
bool RemoveFolder(const std::string& path, std::string* reason);

// Removes the file that a copy to `path` wrote: where `path` is a symbolic
// link, the file it leads to, as the copy went through it, and the link
// stays as the user made it. False with the system's reason.
bool RemoveCopiedFile(const std::string& path, std::string* reason);

// NTFS's order of names: compared with the letters a to z upper-cased.
bool NameBefore(const std::string& a, const std::string& b);

}  // namespace platform

#endif  // OMBREL_PLATFORM_FILES_H_
