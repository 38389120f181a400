// The operating system's file and folder services that the installer uses.
// One header, two backends: platform_win32.cc calls the Win32 API,
// platform_posix.cc is the project's own stand-in for it. Every text that
// crosses this seam is UTF-8, which can spell every path; the backends
// convert at their edge.
#ifndef OMBREL_PLATFORM_PLATFORM_H_
#define OMBREL_PLATFORM_PLATFORM_H_

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The character that separates the pieces of a path.
char PathSeparator();

// `path` with every backslash turned into the platform's separator, for
// paths the installer spells out itself.
std::string NativeSeparators(std::string path);

// Full path of the running executable.
std::string ModuleFileName();

// The path of a shell folder by its CSIDL id, without a final separator,
// or an empty string when the system gives none.
std::string FolderPath(int csidl);

// True only for an existing entry that is not a folder.
bool FileExists(const std::string& path);

// True only for an existing folder.
bool FolderExists(const std::string& path);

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

// The user's temporary folder, ending with a separator (on Windows the
// one GetTempPath gives; natively $TMPDIR, or /tmp); empty when the system
// gives none.
std::string TempFolder();

// Gives the bytes of `path` to `take`, a block at a time, in order, until
// the end or until `take` returns false. False with the system's reason
// when the file cannot be read.
bool ReadBlocks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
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

// Keys and their values, in the order they are set.
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Sets `keys` of `section` in `path` and adds the text that `produce`
// puts, as SetProfileStrings and AppendText would one after the other, but
// in one write of the file: whole or not at all. The keys `after` are set
// in the same write as SetProfileStrings would set them after the text,
// where their place in the file does not depend on the text; `afterSet`
// says whether they are, and is set before `produce` is called, like
// `addedBreak`. False where it cannot be done in one write (on Windows,
// whose profile functions write the file themselves; natively, a file with
// several names or in a folder that refuses a new file) or where it
// failed: the file is then as it was, and the caller takes the steps one
// after the other.
bool SetKeysAndAppend(const std::string& path, const std::string& section,
                      const KeyValues& keys, const KeyValues& after,
                      const std::function<bool(const PutText& put)>& produce,
                      bool* addedBreak, bool* afterSet, std::string* reason);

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

// Adds `text` to the end of `path`, creating the file when needed; the text
// has reached the system before this returns, so that it outlives a killed
// run. False with the system's reason.
bool AddToFile(const std::string& path, std::string_view text,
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

// Removes what a killed run left beside `path`: this installer's temporary
// files. Only one run works at a time, so none of them is in use.
void RemoveLeftovers(const std::string& path);

// Names of every entry of `folder` that is not a folder, hidden ones too.
bool FolderEntries(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason);

// Removes a file, or an empty folder. False with the system's reason.
bool RemoveFile(const std::string& path, std::string* reason);
bool RemoveFolder(const std::string& path, std::string* reason);

// Removes the file that a copy to `path` wrote: where `path` is a symbolic
// link, the file it leads to, as the copy went through it, and the link
// stays as the user made it. False with the system's reason.
bool RemoveCopiedFile(const std::string& path, std::string* reason);

// Whether `path` names the file of the running program, whatever the case
// of its letters or the short or long form of its names where the system
// takes them alike.
bool IsRunningProgram(const std::string& path);

// The file name of a program of this project: `stem`, with ".exe" on
// Windows.
std::string ProgramFileName(const std::string& stem);

// What Settings, Apps shows of the uninstaller, and how it starts it.
struct UninstallEntry {
  std::string displayName, displayVersion, publisher;
  // The program whose icon the list shows.
  std::string displayIcon;
  // The local date of the install, as YYYYMMDD.
  std::string installDate;
  std::string uninstallString, quietUninstallString, installLocation;
  unsigned estimatedSizeKb;
};

// Registers the uninstaller for the current user, without elevation (on
// Windows the key ...\CurrentVersion\Uninstall\Ombrel of HKCU; natively a
// file that stands for it, "uninstall-entry.txt" in `installLocation`).
bool RegisterUninstaller(const UninstallEntry& entry, std::string* reason);
// Removes that registration with every value it holds; no registration is
// no failure.
bool UnregisterUninstaller(const std::string& installLocation,
                           std::string* reason);

// Removes `files` (this very program and its log) and then `folder` when
// it is empty, once this process has ended: a running program's file
// cannot be removed on Windows, so a copy of it in the temporary folder
// waits and does it.
bool RemoveOwnCopy(const std::vector<std::string>& files,
                   const std::string& folder, std::string* reason);

// In the copy that RemoveOwnCopy starts, does that work and gives true;
// in every other process, gives false and does nothing.
bool FinishRemovingOwnCopy();

// The names of the keys of `section` of a settings file.
std::vector<std::string> ProfileKeys(const std::string& file,
                                     const std::string& section);

// The names of the sections of a settings file.
std::vector<std::string> ProfileSections(const std::string& file);

// Removes `key` from `section`, or the whole section when `key` is empty,
// as the profile functions do. False when the file could not be written.
bool DeleteProfileKey(const std::string& file, const std::string& section,
                      const std::string& key);

// `text` in the system's code page, with "?" for each character it cannot
// spell; false when there was such a character.
bool CodePageText(std::string_view text, std::string* codePage);

// Text in the system's code page as UTF-8.
std::string TextFromCodePage(std::string_view codePage);

// Reads one key of an INI-format settings file the way the Windows profile
// functions do; a value is cut after 2047 characters.
std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback);

// One entry of a section: its name as the file spells it, and its value as
// ProfileString gives it (blanks and a pair of quotes around it taken off,
// cut after 2047 characters), or none for a line without "=", which reads
// as absent.
struct ProfileEntry {
  std::string name;
  std::optional<std::string> value;
};

// The entries of the first section named `section` of a settings file, in
// the file's order, duplicates too, in one read of the file: on Windows
// one GetPrivateProfileSection call, where a key read one at a time is a
// call and a read of the file each. None for a file that cannot be read.
std::vector<ProfileEntry> ProfileSection(const std::string& file,
                                         const std::string& section);

// Sets one key of an INI-format settings file, creating the file and the
// section when needed. False when the file could not be written.
bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value);

// Sets `keys` (names and values) of `section`, in order, each as
// SetProfileString does. Gives how many of them, from the first, were
// written: on Windows one call each, natively all or none, in one write of
// the file.
std::size_t SetProfileStrings(const std::string& file,
                              const std::string& section,
                              const KeyValues& keys);

// Waits until no other run of this installer, or of a program that changes
// the same files, works for the current user on this machine, in any of the
// user's sessions, then keeps them out until this process ends. False with
// the reason when the lock cannot be had.
bool LockRunForUser(std::string* reason);

// NTFS's order of names: compared with the letters a to z upper-cased.
bool NameBefore(const std::string& a, const std::string& b);

}  // namespace platform

#endif  // OMBREL_PLATFORM_PLATFORM_H_
