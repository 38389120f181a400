#include "frame/run_log.h"

#include <cstdio>

#include "frame/log_lines.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace {

struct RunLog {
  std::FILE* file = nullptr;
  LogEncoding encoding = LogEncoding::kCodePage;
  bool failed = false;
};

RunLog& Log() {
  static RunLog log;
  return log;
}

}  // namespace

void OpenRunLog(const std::string& path, LogEncoding encoding,
                const std::string& fallback) {
  CloseRunLog();
  Log().file = platform::OpenForWriting(path);
  if (!Log().file && !fallback.empty())
    Log().file = platform::OpenForWriting(fallback);
  Log().encoding = encoding;
  Log().failed = false;
  if (Log().file && encoding == LogEncoding::kUtf8)
    std::fputs("\xef\xbb\xbf", Log().file);
}

void WriteLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  WriteLineText(text);
}

void WriteLineText(const std::string& text) {
  std::FILE* file = Log().file;
  if (!file) return;
  // The code page spells each character by itself: the lines are put into
  // it together.
  std::string inLog = InLogEncoding(text);
  std::fwrite(inLog.data(), 1, inLog.size(), file);
  std::fflush(file);
}

void WriteLine(const std::string& line) { WriteLines({line}); }

void LogFailure(const std::string& what, const std::string& reason) {
  WriteLine(FailLine(what + ": " + reason));
  Log().failed = true;
}

bool RunFailed() { return Log().failed; }

// A character the code page lacks shows as "?"; the log is in UTF-8
// whenever a path it names needs one.
std::string InLogEncoding(const std::string& text) {
  if (Log().encoding == LogEncoding::kUtf8) return text;
  std::string codePage;
  platform::CodePageText(text, &codePage);
  return codePage;
}

void CloseRunLog() {
  if (Log().file) std::fclose(Log().file);
  Log().file = nullptr;
}
