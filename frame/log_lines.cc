#include "frame/log_lines.h"

namespace {

std::string Stars(std::size_t count) { return std::string(count, '*'); }

}  // namespace

std::string StartLine() { return "****start" + Stars(49); }

std::string EndLine() { return "****End" + Stars(49); }

std::vector<std::string> VersionBanner(int n) {
  return {Stars(23) + std::to_string(n) + Stars(31), Stars(76)};
}

std::string FailLine(const std::string& text) { return "*** failed   " + text; }
