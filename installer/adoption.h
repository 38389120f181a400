// A voice that a package before the install record installed: what of it
// the installer takes for its own, so that the uninstaller gives it back.
#ifndef OMBREL_INSTALLER_ADOPTION_H_
#define OMBREL_INSTALLER_ADOPTION_H_

#include <string>
#include <vector>

#include "core/install_record.h"
#include "installer/recording.h"
#include "installer/transfer.h"

// Where `record` is new, a slot of `listFile` names the voice, and the
// active keys of `defaultJcf` name it or a target of `copies` holds the
// shipped bytes, records what the package that kept no record surely did,
// as the installer's own
// (see AdoptedFact): that slot, each block of the shipped section text that
// stands whole in `listFile`, each of `copies` whose target holds the
// shipped bytes, and the active keys of `defaultJcf` where they name the
// voice. Their facts reach the disk with the record's next sync. Raises
// ERecordException when the record cannot be written.
void AdoptEarlierInstall(InstallRecord* record, const std::string& settingsRoot,
                         const std::string& defaultJcf,
                         const std::string& listFile,
                         const std::vector<Copy>& copies, Shipped* shipped);

#endif  // OMBREL_INSTALLER_ADOPTION_H_
