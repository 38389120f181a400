// The kinds of line the uninstaller adds to the run log, each built by one
// function; the start, end, banner and failed lines are the frame's.
#ifndef OMBREL_UNINSTALLER_LOG_LINES_H_
#define OMBREL_UNINSTALLER_LOG_LINES_H_

#include <string>

std::string NothingToRemoveLine();
// A key taken out of a settings file.
std::string RemovedKeyLine(int n, const std::string& file,
                           const std::string& key);
// A key given back its former value.
std::string RestoredKeyLine(int n, const std::string& file,
                            const std::string& key, const std::string& value);
// The active keys removed where what was active before the voice's first
// package is not known.
std::string UnknownActiveLine(int n, const std::string& file);
std::string RemovedLinesLine(int n, const std::string& file);
std::string DeletedLine(int n, const std::string& path);
std::string PutBackLine(int n, const std::string& path);
// Something the user has changed since the install, left as it is.
std::string LeftLine(int n, const std::string& path, const std::string& why);

#endif  // OMBREL_UNINSTALLER_LOG_LINES_H_
