#include <algorithm>

#include "platform/platform.h"

namespace platform {

namespace {

unsigned char Upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

}  // namespace

bool NameBefore(const std::string& a, const std::string& b) {
  auto upperLess = [](char x, char y) {
    return Upper(static_cast<unsigned char>(x)) <
           Upper(static_cast<unsigned char>(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                   upperLess))
    return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                   upperLess))
    return false;
  // Names that differ only in case can stand side by side outside Windows;
  // their byte order keeps the listing stable.
  return a < b;
}

std::string NativeSeparators(std::string path) {
  std::replace(path.begin(), path.end(), '\\', PathSeparator());
  return path;
}

}  // namespace platform
