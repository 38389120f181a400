#include "frame/log_lines.h"

namespace {

std::string Stars(std::size_t count) { return std::string(count, '*'); }

std::string VersionPrefix(int n) { return "***  " + std::to_string(n); }

}  // namespace

std::string StartLine() { return "****start" + Stars(49); }

std::string EndLine() { return "****End" + Stars(49); }

std::vector<std::string> VersionBanner(int n) {
  return {Stars(23) + std::to_string(n) + Stars(31), Stars(76)};
}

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

std::string TakenOverLine(int n, const std::string& listFile) {
  return VersionPrefix(n) + "** taken over  " + listFile +
         ": Ombrel was installed by a package that kept no record";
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

std::string FailLine(const std::string& text) { return "*** failed   " + text; }
