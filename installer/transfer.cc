#include "installer/transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "installer/log_lines.h"
#include "installer/run_log.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string SystemReason() { return std::strerror(errno); }

// A section file that cannot be read counts as an empty one.
std::string ReadText(const std::string& path) {
  std::string text;
  File file(std::fopen(platform::PathAsStored(path).c_str(), "rb"));
  if (!file) return text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get()))
    text.append(buffer, n);
  return text;
}

// Writes `bytes` to disk; false with errno set when that failed.
bool Put(std::FILE* file, const std::string& bytes) {
  errno = 0;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
            std::fflush(file) == 0;
  if (!ok && errno == 0) errno = EIO;
  return ok;
}

// A target whose last line has no line break would have the first appended
// line run into that line, damaging its key or section header.
bool EndsWithoutLineBreak(std::FILE* file) {
  if (std::fseek(file, -1, SEEK_END) != 0) return false;
  int last = std::fgetc(file);
  std::fseek(file, 0, SEEK_END);
  return last != EOF && last != '\n';
}

// The lines go out as one block, and are logged once they are all written:
// a line that may not have reached the file is never logged as written.
void AppendLines(const std::string& targetFile,
                 const std::vector<std::string>& lines) {
  File target(std::fopen(platform::PathAsStored(targetFile).c_str(), "a+b"));
  if (!target) return LogFailure("append to " + targetFile, SystemReason());
  std::string block = EndsWithoutLineBreak(target.get()) ? "\r\n" : "";
  for (const std::string& line : lines) block += line + "\r\n";
  if (!Put(target.get(), block) || std::fclose(target.release()) != 0)
    return LogFailure("append to " + targetFile, SystemReason());
  std::vector<std::string> logged;
  for (const std::string& line : lines)
    logged.push_back(AppendLine(targetFile, line));
  WriteLines(logged);
}

}  // namespace

void CopyScripts(const std::string& destDir) {
  const std::string source = AppDir() + "Scripts" + platform::PathSeparator();
  for (const std::string& name : platform::OrdinaryFiles(source)) {
    std::string from = source + name, to = destDir + name, reason;
    bool copied = platform::CopyFileReplacing(from, to, &reason);
    WriteLine(CopyLine(from, to));
    if (!copied) LogFailure("copy " + from + " to " + to, reason);
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string::npos ? text.size() : lf;
    if (lf != std::string::npos && end > pos && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(pos, end - pos));
    pos = lf == std::string::npos ? text.size() : lf + 1;
  } while (pos < text.size());
  return lines;
}

// Nothing that goes wrong here may stop the sweep; it is logged instead.
void AppendMainSection(const std::string& targetFile) {
  try {
    std::string sectionFile =
        AppDir() + platform::NativeSeparators("Sapi\\MainSection.txt");
    AppendLines(targetFile, SplitLines(ReadText(sectionFile)));
  } catch (const std::exception& error) {
    LogFailure("append to " + targetFile, error.what());
  } catch (...) {
    LogFailure("append to " + targetFile, "unknown error");
  }
}
