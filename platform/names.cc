#include <algorithm>

#include "platform/characters.h"
#include "platform/files.h"

namespace platform {

bool NameBefore(const std::string& a, const std::string& b) {
  auto upperLess = [](char x, char y) {
    return static_cast<unsigned char>(UpperAToZ(x)) <
           static_cast<unsigned char>(UpperAToZ(y));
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

std::string FolderOf(const std::string& path, char separator) {
  std::size_t last = path.rfind(separator);
  std::string folder = last == std::string::npos ? "" : path.substr(0, last);
  while (!folder.empty() && folder.back() == separator) folder.pop_back();
  return folder + separator;
}

std::string NativeSeparators(std::string path) {
  std::replace(path.begin(), path.end(), '\\', PathSeparator());
  return path;
}

}  // namespace platform
