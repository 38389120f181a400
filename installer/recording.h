// What the installer writes into a version's install record, each fact
// before the change it tells of.
#ifndef OMBREL_INSTALLER_RECORDING_H_
#define OMBREL_INSTALLER_RECORDING_H_

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/install_record.h"
#include "platform/settings.h"

// Raised when the record cannot be written: the version is left alone
// from there on, since a change the record does not know of could never be
// given back.
class ERecordException : public std::runtime_error {
 public:
  ERecordException(const std::string& step, const std::string& reason)
      : std::runtime_error(step + ": " + reason), step(step), reason(reason) {}
  std::string step, reason;
};

// Adds `fact` to the record; raises ERecordException when it cannot. The
// fact reaches the disk with the next RecordOnDisk.
void Record(InstallRecord* record, const Fact& fact);

// Puts every fact recorded so far on disk, before the change they tell of
// is made; raises ERecordException when it cannot.
void RecordOnDisk(InstallRecord* record);

// What RecordOnDisk raises when the record's facts cannot be put on disk.
ERecordException RecordFailure(const InstallRecord& record,
                               const std::string& reason);

// `path`, below `settingsRoot`, as the record spells it.
std::string RelativePath(const std::string& settingsRoot,
                         const std::string& path);

// Records, once for all runs, what the version held that the installer
// may change: whether its settings files and their "Voice Profiles"
// sections existed, and the active voice's keys. `listEntries` gets the
// list file's "Voice Profiles" section as it was read, from which the slot
// is chosen while nothing has written the file since.
void RecordWhatIsThere(InstallRecord* record, const std::string& settingsRoot,
                       const std::string& defaultJcf,
                       const std::string& listFile,
                       std::vector<platform::ProfileEntry>* listEntries);

// The hashes of the shipped files by path, each read once in a run: the
// same scripts go to every version.
using ShippedHashes = std::map<std::string, std::string>;

// A copy of a shipped file over a file of the settings.
struct Copy {
  std::string from, to;
  // `to` holds the installer's own earlier copy of these very bytes: the
  // copy is done without a write, whatever the file's attributes.
  bool right = false;
};

// Records the copies before they are made: what stood at each place (a
// copy of the user's own file is kept with the record, and on disk, first)
// and the hash of what is copied, and marks those that are `right`
// already. Raises ERecordException when it cannot.
void RecordCopies(InstallRecord* record, const std::string& settingsRoot,
                  std::vector<Copy>* copies, ShippedHashes* hashes);

// Keeps a copy of the uninstaller beside the records and registers it for
// the current user, once a version has a record.
void KeepUninstaller(const std::string& base);

#endif  // OMBREL_INSTALLER_RECORDING_H_
