#include "uninstaller/log_lines.h"

namespace {

std::string VersionPrefix(int n) { return "***  " + std::to_string(n) + "** "; }

}  // namespace

std::string NothingToRemoveLine() {
  return "***  nothing to remove: Ombrel was not installed for this user";
}

std::string RemovedKeyLine(int n, const std::string& file,
                           const std::string& key) {
  return VersionPrefix(n) + "removed  " + file + " Voice Profiles " + key;
}

std::string RestoredKeyLine(int n, const std::string& file,
                            const std::string& key, const std::string& value) {
  return VersionPrefix(n) + "restored  " + file + " Voice Profiles " + key +
         " = " + value;
}

std::string UnknownActiveLine(int n, const std::string& file) {
  return VersionPrefix(n) + "no voice profile made active  " + file +
         ": the one active before Ombrel's first package is not known, so "
         "JAWS uses its own default";
}

std::string RemovedLinesLine(int n, const std::string& file) {
  return VersionPrefix(n) + "removed the added lines  " + file;
}

std::string DeletedLine(int n, const std::string& path) {
  return VersionPrefix(n) + "deleted  " + path;
}

std::string PutBackLine(int n, const std::string& path) {
  return VersionPrefix(n) + "put back  " + path;
}

std::string LeftLine(int n, const std::string& path, const std::string& why) {
  return VersionPrefix(n) + "left as the user has it  " + path + ": " + why;
}
