// The operating system's services for the running program: its own file
// and the user's shell and temporary folders, the list of apps, removing
// the program's own copy, and the lock that keeps one run at a time. Each
// backend carries out all of them in its system.cc; none is written once
// above them. The seam's text is UTF-8 and its errors follow the rule at
// the top of files.h.
#ifndef OMBREL_PLATFORM_SYSTEM_H_
#define OMBREL_PLATFORM_SYSTEM_H_

#include <string>
#include <vector>

namespace platform {

// Keeps every DLL the process loads from now on to the system's own folder,
// never the program's folder or the current one, where anybody could have
// put a file of that name (on Windows SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32; natively there is no such search). False
// with the reason where the system cannot.
bool RestrictDllSearch(std::string* reason);

// Full path of the running executable.
std::string ModuleFileName();

// The path of a shell folder by its CSIDL id, without a final separator,
// or an empty string when the system gives none.
std::string FolderPath(int csidl);

// The user's temporary folder, ending with a separator (on Windows the
// one GetTempPath gives; natively $TMPDIR, or /tmp); empty when the system
// gives none.
std::string TempFolder();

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

// Waits until no other run of this installer, or of a program that changes
// the same files, works for the current user on this machine, in any of the
// user's sessions, then keeps them out until this process ends. False with
// the reason when the lock cannot be had.
bool LockRunForUser(std::string* reason);

}  // namespace platform

#endif  // OMBREL_PLATFORM_SYSTEM_H_
