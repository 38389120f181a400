// Reading files: whether they are there, their size, their bytes.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/win32/text.h"
#include "platform/win32/win32.h"

namespace platform {

// Callers may look at the attributes only after a true result: the failure value has its bits all
// set, so a missing path would otherwise pass for a folder.
bool Attributes(const std::string& path, DWORD* attributes) {
  *attributes = GetFileAttributesW(win32::FilePath(path).c_str());
  return *attributes != INVALID_FILE_ATTRIBUTES;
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

// Asks by name, with no handle to close. The two halves make one 64-bit size: high 1 and low 5
// give 4294967301.
bool FileSize(const std::string& path, unsigned long long* size,
              std::string* reason) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win32::FilePath(path).c_str(),
                            GetFileExInfoStandard, &data)) {
    *reason = Reason();
    return false;
  }
  *size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
          data.nFileSizeLow;
  return true;
}

// Shares with readers, writers and deleters, so another program's open handle for writing need not
// fail the check, while ReadWhole and ReadBlocks share with readers only.
bool CanReadFile(const std::string& path, std::string* reason) {
  Handle file{Open(win32::FilePath(path), GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   OPEN_EXISTING)};
  if (file.value != INVALID_HANDLE_VALUE) return true;
  *reason = Reason();
  return false;
}

bool ReadWhole(const std::string& path, std::string* bytes,
               std::string* reason) {
  Handle file{Open(win32::FilePath(path), GENERIC_READ, FILE_SHARE_READ,
                   OPEN_EXISTING)};
  LARGE_INTEGER size;
  if (file.value == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.value, &size)) {
    *reason = Reason();
    return false;
  }
  bytes->clear();
  // The size only sets the room kept ahead; the loop reads until a read gives zero bytes, which is
  // the end of the file. A read that fails midway leaves the earlier blocks in `bytes`.
  bytes->reserve(static_cast<std::size_t>(size.QuadPart));
  std::string block(kBlock, '\0');
  for (DWORD n = 1; n > 0;) {
    if (!ReadFile(file.value, block.data(), kBlock, &n, nullptr)) {
      *reason = Reason();
      return false;
    }
    bytes->append(block.data(), n);
  }
  return true;
}

// `take` may stop the reading by returning false, and the result is still true. Its view lasts
// only for that call, as the next read overwrites the block. An empty file never calls it.
bool ReadBlocks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* reason) {
  Handle file{Open(win32::FilePath(path), GENERIC_READ, FILE_SHARE_READ,
                   OPEN_EXISTING)};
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

}  // namespace platform
