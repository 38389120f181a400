#include "frame/entry.h"

#include <cstdio>
#include <exception>

#include "frame/log_lines.h"
#include "frame/run_log.h"
#include "platform/system.h"

int RunProgram(const std::string& logPath, const std::string& tempLogName,
               const Job& job) {
  // First of all, before any DLL beyond the ones the system itself maps:
  // without the restriction the run stops before it changes anything, with
  // a log in the code page, which asks nothing of the shell's DLLs.
  std::string dllReason;
  if (!platform::RestrictDllSearch(&dllReason)) {
    std::string temp = platform::TempFolder();
    OpenRunLog(logPath, LogEncoding::kCodePage,
               temp.empty() ? "" : temp + tempLogName);
    WriteLine(StartLine());
    std::string text =
        "keep the DLLs it loads to the system folder: " + dllReason;
    WriteLine(FailLine(text));
    CloseRunLog();
    std::fprintf(stderr, "%s\n", InLogEncoding(text).c_str());
    return kExitStopped;
  }
  // Before the log: a second run must not empty the log of the first.
  std::string lockReason;
  bool locked = !job.oneAtATime || platform::LockRunForUser(&lockReason);
  std::string temp = platform::TempFolder();
  OpenRunLog(logPath,
             job.needsUnicodeLog(kRoamingAppData) ? LogEncoding::kUtf8
                                                  : LogEncoding::kCodePage,
             temp.empty() ? "" : temp + tempLogName);
  WriteLine(StartLine());
  if (!locked) LogFailure("wait for other runs to end", lockReason);
  bool worked;
  try {
    worked = job.work(kRoamingAppData);
  } catch (const std::exception& error) {
    WriteLine(FailLine(error.what()));
    CloseRunLog();
    std::fprintf(stderr, "%s\n", InLogEncoding(error.what()).c_str());
    return kExitStopped;
  }
  WriteLine(EndLine());
  bool failed = RunFailed();
  CloseRunLog();
  if (!worked) return kExitDataMissing;
  return failed ? kExitActionsFailed : kExitDone;
}
