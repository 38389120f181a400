#ifndef OMBREL_INSTALLER_SWEEP_H_
#define OMBREL_INSTALLER_SWEEP_H_

// Installs the voice for every screen-reader version 9 to 17 whose settings
// lie below the folder that `folderKind` selects.
void ConfigureJawsVersions(int folderKind);

#endif  // OMBREL_INSTALLER_SWEEP_H_
