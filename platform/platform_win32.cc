// The Win32 services, called with wide-character strings: the code page
// cannot spell every user's folder names, UTF-16 can. The installer's UTF-8
// texts are converted here, at the edge, and nowhere else.
#include <shlobj.h>
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace platform {

namespace {

constexpr DWORD kProfileBuffer = 2048;
constexpr DWORD kVolumeLabel = 0x8;
constexpr DWORD kBlock = 64 * 1024;

// The system's text for the last error, without its closing line break.
std::string Reason() {
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n ? win32::Utf8(std::wstring(text, n)) : "";
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == ' '))
    reason.pop_back();
  return reason.empty() ? "error " + std::to_string(code) : reason;
}

// Closes a handle when it goes out of scope.
struct Handle {
  HANDLE value;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

bool Attributes(const std::string& path, DWORD* attributes) {
  *attributes = GetFileAttributesW(win32::FilePath(path).c_str());
  return *attributes != INVALID_FILE_ATTRIBUTES;
}

bool PutAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD size =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kBlock));
    if (!WriteFile(file, bytes.data(), size, &n, nullptr)) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

// Whether the file's last byte is other than a line feed.
bool EndsWithoutLineBreak(HANDLE file) {
  LARGE_INTEGER back;
  back.QuadPart = -1;
  char last = '\n';
  DWORD n = 0;
  return SetFilePointerEx(file, back, nullptr, FILE_END) &&
         ReadFile(file, &last, 1, &n, nullptr) && n == 1 && last != '\n';
}

}  // namespace

char PathSeparator() { return '\\'; }

// A path longer than the first buffer would come back cut, so the buffer
// grows until the whole path fits.
std::string ModuleFileName() {
  std::wstring path(500, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(),
                                 static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return win32::Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string FolderPath(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
    return "";
  return win32::Utf8(path);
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
  if (CopyFileW(win32::FilePath(from).c_str(), win32::FilePath(to).c_str(),
                FALSE))
    return true;
  *reason = Reason();
  return false;
}

bool CreateEmptyFile(const std::string& path, std::string* reason) {
  Handle file{CreateFileW(win32::FilePath(path).c_str(), GENERIC_WRITE, 0,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value != INVALID_HANDLE_VALUE) return true;
  *reason = Reason();
  return false;
}

bool CreateFolder(const std::string& path, std::string* reason) {
  if (CreateDirectoryW(win32::FilePath(path).c_str(), nullptr)) return true;
  *reason = Reason();
  return false;
}

bool OrdinaryFiles(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason) {
  constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 kVolumeLabel;
  names->clear();
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileW(win32::FilePath(folder + "*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder that holds nothing at all, not even "." (a drive's root).
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    *reason = Reason();
    return false;
  }
  do {
    if (!(found.dwFileAttributes & kNotOrdinary))
      names->push_back(win32::Utf8(found.cFileName));
  } while (FindNextFileW(search, &found));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  if (!complete) *reason = Reason();
  FindClose(search);
  // NTFS lists names in this order already; other file systems do not.
  std::sort(names->begin(), names->end(), NameBefore);
  return complete;
}

std::FILE* OpenForWriting(const std::string& path) {
  return _wfopen(win32::FilePath(path).c_str(), L"wb");
}

bool ReadBlocks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* reason) {
  Handle file{CreateFileW(win32::FilePath(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) {
    *reason = Reason();
    return false;
  }
  std::string block(kBlock, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.value, block.data(), kBlock, &n, nullptr)) {
      *reason = Reason();
      return false;
    }
    if (n == 0 || !take(std::string_view(block.data(), n))) return true;
  }
}

bool AppendText(const std::string& path,
                const std::function<bool(const PutText& put)>& produce,
                bool* addedBreak, std::string* reason) {
  Handle file{CreateFileW(
      win32::FilePath(path).c_str(), GENERIC_READ | FILE_APPEND_DATA,
      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) {
    *reason = Reason();
    return false;
  }
  bool failed = false;
  PutText put = [&](std::string_view text) {
    if (!failed && !PutAll(file.value, text)) {
      failed = true;
      *reason = Reason();
    }
    return !failed;
  };
  *addedBreak = EndsWithoutLineBreak(file.value);
  if (*addedBreak) put("\r\n");
  if (!produce(put)) return false;
  if (!failed && !FlushFileBuffers(file.value)) {
    failed = true;
    *reason = Reason();
  }
  return !failed;
}

bool CodePageText(std::string_view text, std::string* codePage) {
  return win32::CodePage(win32::Wide(text), codePage);
}

std::string TextFromCodePage(std::string_view codePage) {
  return win32::Utf8(win32::FromCodePage(codePage));
}

std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  wchar_t value[kProfileBuffer];
  DWORD n = GetPrivateProfileStringW(win32::Wide(section).c_str(),
                                     win32::Wide(key).c_str(),
                                     win32::Wide(fallback).c_str(), value,
                                     kProfileBuffer, win32::Wide(file).c_str());
  return win32::Utf8(std::wstring(value, n));
}

bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value) {
  return WritePrivateProfileStringW(
             win32::Wide(section).c_str(), win32::Wide(key).c_str(),
             win32::Wide(value).c_str(), win32::Wide(file).c_str()) != 0;
}

}  // namespace platform
