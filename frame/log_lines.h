// The kinds of line the run log holds for either program, each built by
// one function: the start, the end, a version's banner and a failed
// action. Each program's own lines are beside it (installer/log_lines.h,
// uninstaller/log_lines.h).
#ifndef OMBREL_FRAME_LOG_LINES_H_
#define OMBREL_FRAME_LOG_LINES_H_

#include <string>
#include <vector>

std::string StartLine();
std::string EndLine();
// Two lines that open the part of the log for version `n`.
std::vector<std::string> VersionBanner(int n);
// Says that an action failed; `text` names it and gives the reason.
std::string FailLine(const std::string& text);

#endif  // OMBREL_FRAME_LOG_LINES_H_
