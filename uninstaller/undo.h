// The uninstaller's work: every version with an install record gets back
// what the installer changed, wherever the user has not changed it since.
#ifndef OMBREL_UNINSTALLER_UNDO_H_
#define OMBREL_UNINSTALLER_UNDO_H_

#include <string>

// Whether the program's folder, the application-data folder or a name or
// value in an install record is one that the code page cannot spell.
bool UninstallNeedsUnicodeLog(int folderKind);

// Undoes the install of every version 9 to 17 below the folder that
// `folderKind` selects, removes each record once it is undone, and, when
// no record is left, the uninstaller's registration and its kept copy.
bool RemoveVoice(int folderKind);

// The uninstaller's whole run and its exit code.
int RunUninstaller();

#endif  // OMBREL_UNINSTALLER_UNDO_H_
