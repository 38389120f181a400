#ifndef OMBREL_INSTALLER_SWEEP_H_
#define OMBREL_INSTALLER_SWEEP_H_

#include <string>

// The platform folder that a folder kind selects (5: the user's roaming
// application data), without a final separator, or an empty string.
std::string GetSpecialFolder(int folderKind);

// Installs the voice for every screen-reader version 9 to 17 whose settings
// lie below the folder that `folderKind` selects.
void ConfigureJawsVersions(int folderKind);

#endif  // OMBREL_INSTALLER_SWEEP_H_
