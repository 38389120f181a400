#include "installer/run_log.h"

#include <cstdio>

#include "installer/log_lines.h"

namespace {

struct RunLog {
  std::FILE* file = nullptr;
  bool failed = false;
};

RunLog& Log() {
  static RunLog log;
  return log;
}

}  // namespace

void OpenRunLog(const std::string& path) {
  CloseRunLog();
  Log().file = std::fopen(path.c_str(), "wb");
  Log().failed = false;
}

void WriteLines(const std::vector<std::string>& lines) {
  std::FILE* file = Log().file;
  if (!file) return;
  for (const std::string& line : lines) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputs("\r\n", file);
  }
  std::fflush(file);
}

void WriteLine(const std::string& line) { WriteLines({line}); }

void LogFailure(const std::string& what, const std::string& reason) {
  WriteLine(FailLine(what + ": " + reason));
  Log().failed = true;
}

bool RunFailed() { return Log().failed; }

void CloseRunLog() {
  if (Log().file) std::fclose(Log().file);
  Log().file = nullptr;
}
