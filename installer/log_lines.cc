#include "installer/log_lines.h"

#include "core/settings_layout.h"

namespace {

std::string VersionPrefix(int n) { return "***  " + std::to_string(n); }

}  // namespace

std::string CreateLine(int n, const std::string& path) {
  return VersionPrefix(n) + "** Creat  " + path;
}

std::string SlotLine(int n, const std::string& listFile,
                     const std::string& slotKey) {
  return VersionPrefix(n) + "**  " + listFile + " Voice Profiles " + slotKey +
         " = Ombrel";
}

std::string ActiveNameLine(int n, const std::string& defaultJcf) {
  return VersionPrefix(n) + "**  " + defaultJcf +
         "Voice ProfilesActiveVoiceProfileName= Ombrel";
}

std::string ActiveSlotLine(int n, const std::string& defaultJcf, int slot) {
  return VersionPrefix(n) + "**  " + defaultJcf +
         "Voice ProfilesActive= " + std::to_string(slot);
}

std::string CopyLine(const std::string& source, const std::string& dest) {
  return "***  copyScript " + source + " To " + dest;
}

std::string AppendLine(const std::string& field, const std::string& line) {
  return "*** write in   " + field + "   " + line;
}

std::string SectionThereLine(int n, const std::string& listFile) {
  return VersionPrefix(n) + "** section there already  " + listFile;
}

std::string SectionReplacedLine(int n, const std::string& listFile) {
  return VersionPrefix(n) + "** section replaced  " + listFile;
}

std::string SectionLeftLine(int n, const std::string& listFile,
                            const std::string& why) {
  return VersionPrefix(n) + "** section left as the user has it  " + listFile +
         ": " + why;
}

std::string ActiveLeftLine(int n, const std::string& defaultJcf) {
  return VersionPrefix(n) + "** active voice left as the user has it  " +
         defaultJcf + ": another voice profile has been made active since";
}

std::string TakenOverLine(int n, const std::string& listFile) {
  return VersionPrefix(n) + "** taken over  " + listFile +
         ": Ombrel was installed by a package that kept no record";
}

std::string FindStep(const std::string& path) { return "find " + path; }

std::string FindAppDataStep() { return "find the application-data folder"; }

std::string CreateStep(const std::string& path) { return "create " + path; }

std::string ListStep(const std::string& folder) { return "list " + folder; }

std::string ReadStep(const std::string& path) { return "read " + path; }

std::string CopyStep(const std::string& from, const std::string& to) {
  return "copy " + from + " to " + to;
}

std::string AppendStep(const std::string& file) { return "append to " + file; }

std::string ReplaceSectionStep(const std::string& file) {
  return "replace the section in " + file;
}

std::string LogAppendedStep(const std::string& file) {
  return "log the lines appended to " + file;
}

std::string RegisterVoiceStep(const std::string& listFile) {
  return "register the voice in " + listFile;
}

std::string RecordStep(const std::string& recordFolder) {
  return "record the changes in " + recordFolder;
}

std::string KeepCopyStep(const std::string& path) {
  return "keep a copy of " + path;
}

std::string KeepSectionStep(const std::string& kept) {
  return "keep a copy of the section text as " + kept;
}

std::string KeepUninstallerStep(const std::string& from) {
  return "keep a copy of the uninstaller " + from;
}

std::string RegisterUninstallerStep(const std::string& kept) {
  return "register the uninstaller " + kept;
}

std::string MissingBesideReason() {
  return "this file of the installer's own is missing beside it, so nothing "
         "was changed";
}

std::string NoAppDataReason() { return "the system gives none for this user"; }

std::string SlotsTakenReason() {
  return SlotKey(kFirstSlot) + " to " + SlotKey(kLastSlot) +
         " all hold other voices";
}

std::string CannotReadReason(const std::string& file,
                             const std::string& reason) {
  return "cannot read " + file + ": " + reason;
}
