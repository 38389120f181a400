#ifndef OMBREL_INSTALLER_SWEEP_H_
#define OMBREL_INSTALLER_SWEEP_H_

#include <string>

// Whether the program's folder, the application-data folder or the name of
// a script is one that the code page cannot spell.
bool LogNeedsUnicode(int folderKind);

// Installs the voice for every screen-reader version 9 to 17 whose settings
// lie below the folder that `folderKind` selects. Before anything changes it
// checks that the files those versions need stand beside the program; when
// one is missing it logs which, changes nothing and gives false.
bool ConfigureJawsVersions(int folderKind);

#endif  // OMBREL_INSTALLER_SWEEP_H_
