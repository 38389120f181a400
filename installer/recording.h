// What the installer writes into a version's install record, each fact
// before the change it tells of.
#ifndef OMBREL_INSTALLER_RECORDING_H_
#define OMBREL_INSTALLER_RECORDING_H_

#include <map>
#include <stdexcept>
#include <string>

#include "tools/install_record.h"

// Raised when the record cannot be written: the version is left alone
// from there on, since a change the record does not know of could never be
// given back.
class ERecordException : public std::runtime_error {
 public:
  ERecordException(const std::string& step, const std::string& reason)
      : std::runtime_error(step + ": " + reason), step(step), reason(reason) {}
  std::string step, reason;
};

// Adds `fact` to the record; raises ERecordException when it cannot.
void Record(InstallRecord* record, const Fact& fact);

// `path`, below `settingsRoot`, as the record spells it.
std::string RelativePath(const std::string& settingsRoot,
                         const std::string& path);

// Records, once for all runs, what the version held that the installer
// may change: whether its settings files and their "Voice Profiles"
// sections existed, and the active voice's keys.
void RecordWhatIsThere(InstallRecord* record, const std::string& settingsRoot,
                       const std::string& defaultJcf,
                       const std::string& listFile);

// The hashes of the shipped files by path, each read once in a run: the
// same scripts go to every version.
using ShippedHashes = std::map<std::string, std::string>;

// Records the copy of `from` over `to` before it is made: whether a file
// stood there (a copy of it is kept with the record) and the hash of what
// is copied.
void RecordCopy(InstallRecord* record, const std::string& settingsRoot,
                const std::string& from, const std::string& to,
                ShippedHashes* hashes);

// Keeps a copy of the uninstaller beside the records and registers it for
// the current user, once a version has a record.
void KeepUninstaller(const std::string& base);

#endif  // OMBREL_INSTALLER_RECORDING_H_
