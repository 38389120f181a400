#ifndef OMBREL_FRAME_ENTRY_H_
#define OMBREL_FRAME_ENTRY_H_

#include <string>

// Exit codes of a run.
constexpr int kExitDone = 0;
constexpr int kExitStopped = 1;
constexpr int kExitActionsFailed = 2;
// Nothing was changed: the program's own files are missing.
constexpr int kExitDataMissing = 3;

// The user's roaming application data.
constexpr int kRoamingAppData = 5;

// What a run does, each step given the folder kind kRoamingAppData.
struct Job {
  // Whether the run waits for others of the same user to end first.
  bool oneAtATime;
  // Whether a path that the log will name cannot be spelled in the code
  // page, so that the log must be in UTF-8.
  bool (*needsUnicodeLog)(int folderKind);
  // The work; false when it changed nothing because the program's own
  // files are missing.
  bool (*work)(int folderKind);
};

// One whole run: first keeps the DLLs the process loads to the system
// folder, and where the system cannot, logs why and stops with
// kExitStopped before anything changes; then waits for the run lock when the
// job asks for it, frames the job's work between the start and end lines of the
// log at `logPath` (or, where that file cannot be had, `tempLogName` in the
// user's temporary folder), and gives the exit code. An error that escapes the
// work ends the run: it is logged and printed on standard error, and the end
// line is not written.
int RunProgram(const std::string& logPath, const std::string& tempLogName,
               const Job& job);

#endif  // OMBREL_FRAME_ENTRY_H_
