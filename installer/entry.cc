#include "installer/entry.h"

#include <cstdio>
#include <exception>

#include "installer/log_lines.h"
#include "installer/run_log.h"

int RunInstaller(const std::string& logPath, void (*sweep)(int folderKind)) {
  OpenRunLog(logPath);
  WriteLine(StartLine());
  try {
    sweep(kRoamingAppData);
  } catch (const std::exception& error) {
    WriteLine(FailLine(error.what()));
    CloseRunLog();
    std::fprintf(stderr, "%s\n", error.what());
    return kExitStopped;
  }
  WriteLine(EndLine());
  bool failed = RunFailed();
  CloseRunLog();
  return failed ? kExitActionsFailed : kExitDone;
}
