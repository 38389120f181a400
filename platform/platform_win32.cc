// The Win32 services, called directly with single-byte (code page) strings.
#include <shlobj.h>
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr DWORD kProfileBuffer = 2048;
constexpr DWORD kVolumeLabel = 0x8;

// The system's text for the last error, without its closing line break.
std::string Reason() {
  DWORD code = GetLastError();
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = n ? std::string(text, n) : "";
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == ' '))
    reason.pop_back();
  return reason.empty() ? "error " + std::to_string(code) : reason;
}

bool Attributes(const std::string& path, DWORD* attributes) {
  *attributes = GetFileAttributesA(path.c_str());
  return *attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

char PathSeparator() { return '\\'; }

std::string PathAsStored(const std::string& path) { return path; }

// A path longer than the first buffer would come back cut, so the buffer
// grows until the whole path fits.
std::string ModuleFileName() {
  std::string path(500, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, path.data(),
                                 static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string FolderPath(int csidl) {
  char path[MAX_PATH] = "";
  if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
    return "";
  return path;
}

bool FileExists(const std::string& path) {
  DWORD attributes;
  return Attributes(path, &attributes) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  DWORD attributes;
  return Attributes(path, &attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CopyFileReplacing(const std::string& from, const std::string& to,
                       std::string* reason) {
  if (CopyFileA(from.c_str(), to.c_str(), FALSE)) return true;
  *reason = Reason();
  return false;
}

bool CreateEmptyFile(const std::string& path, std::string* reason) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = Reason();
    return false;
  }
  CloseHandle(file);
  return true;
}

bool CreateFolder(const std::string& path, std::string* reason) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  *reason = Reason();
  return false;
}

std::vector<std::string> OrdinaryFiles(const std::string& folder) {
  constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 kVolumeLabel;
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & kNotOrdinary))
      names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // NTFS lists names in this order already; other file systems do not.
  std::sort(names.begin(), names.end(), NameBefore);
  return names;
}

std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  char value[kProfileBuffer];
  DWORD n =
      GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(),
                               value, kProfileBuffer, file.c_str());
  return std::string(value, n);
}

bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                    file.c_str()) != 0;
}

}  // namespace platform
