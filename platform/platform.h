// The operating system's file and folder services that the installer uses.
// One header, two backends: platform_win32.cc calls the Win32 API,
// platform_posix.cc is the project's own stand-in for it.
#ifndef OMBREL_PLATFORM_PLATFORM_H_
#define OMBREL_PLATFORM_PLATFORM_H_

#include <string>
#include <vector>

namespace platform {

// The character that separates the pieces of a path.
char PathSeparator();

// `path` with every backslash turned into the platform's separator, for
// paths the installer spells out itself.
std::string NativeSeparators(std::string path);

// `path` as the file system spells it. On Windows, where a name matches an
// entry whatever its case, the path itself; natively, each piece that
// exists under another case takes that spelling, and a missing piece keeps
// the caller's. For files the installer opens itself; the services here
// take care of it for the paths they are given.
std::string PathAsStored(const std::string& path);

// Full path of the running executable.
std::string ModuleFileName();

// The path of a shell folder by its CSIDL id, without a final separator,
// or an empty string when the system gives none.
std::string FolderPath(int csidl);

// True only for an existing entry that is not a folder.
bool FileExists(const std::string& path);

// True only for an existing folder.
bool FolderExists(const std::string& path);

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
// as NTFS lists a folder, so that every run handles them alike.
std::vector<std::string> OrdinaryFiles(const std::string& folder);

// Reads one key of an INI-format settings file the way the Windows profile
// functions do; a value is cut after 2047 characters.
std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback);

// Sets one key of an INI-format settings file, creating the file and the
// section when needed. False when the file could not be written.
bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value);

// NTFS's order of names: compared with the letters a to z upper-cased.
bool NameBefore(const std::string& a, const std::string& b);

}  // namespace platform

#endif  // OMBREL_PLATFORM_PLATFORM_H_
