#ifndef OMBREL_INSTALLER_ENTRY_H_
#define OMBREL_INSTALLER_ENTRY_H_

#include <string>

// Exit codes of a run.
constexpr int kExitDone = 0;
constexpr int kExitStopped = 1;
constexpr int kExitActionsFailed = 2;

// The user's roaming application-data folder.
constexpr int kRoamingAppData = 5;

// One whole run: frames `sweep`, run with kRoamingAppData, between the start
// and end lines of the log at `logPath`, and gives the exit code. An error
// that escapes the sweep ends the run: it is logged and printed on standard
// error, and the end line is not written.
int RunInstaller(const std::string& logPath, void (*sweep)(int folderKind));

#endif  // OMBREL_INSTALLER_ENTRY_H_
