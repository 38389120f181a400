// The run's log, "Log.txt" beside the executable, or a file of the
// program's own in the user's temporary folder where that cannot be had:
// the only global state of either program above the platform seam.
#ifndef OMBREL_FRAME_RUN_LOG_H_
#define OMBREL_FRAME_RUN_LOG_H_

#include <string>
#include <vector>

// The system's code page keeps the log as it always was; UTF-8, marked at
// the file's start, names paths that the code page cannot spell.
enum class LogEncoding { kCodePage, kUtf8 };

// Creates the log at `path`, or empties an existing one; where that file
// cannot be had (a folder the user may not write, or another run holding
// it), at `fallback` instead, with the same lines. A log that can be opened
// at neither loses its lines without a word; the run goes on. Lines are
// given in UTF-8 and written in `encoding`.
void OpenRunLog(const std::string& path, LogEncoding encoding,
                const std::string& fallback = "");

// Appends `line` and CR LF and hands them to the system before this
// returns (a flush, not a sync), so that a run that is killed keeps every
// line it wrote; a power cut may still take the last ones. Never reports a
// failure.
void WriteLine(const std::string& line);

// Appends several lines of one action, handed to the system together
// before this returns.
void WriteLines(const std::vector<std::string>& lines);

// The same for lines given as one text, each followed by CR LF.
void WriteLineText(const std::string& text);

// Logs that `what` failed for `reason`, and marks the run as failed.
void LogFailure(const std::string& what, const std::string& reason);

// Whether LogFailure was called since the log was opened.
bool RunFailed();

void CloseRunLog();

// `text` in the encoding of the last log opened, for what else the run
// writes about itself (its report on standard error).
std::string InLogEncoding(const std::string& text);

#endif  // OMBREL_FRAME_RUN_LOG_H_
