// Files and folders: listing, making, opening the log, syncing and
// removing them.
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/text.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

constexpr DWORD kVolumeLabel = 0x8;

bool Delete(const std::wstring& path) {
  return Retried([&] { return DeleteFileW(path.c_str()) != 0; });
}

// The names in `folder` of the entries with none of the attributes `skip`;
// false with the reason when the folder cannot be listed.
bool ListFolder(const std::string& folder, DWORD skip,
                std::vector<std::string>* names, std::string* reason) {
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
    if (!(found.dwFileAttributes & skip))
      names->push_back(win32::Utf8(found.cFileName));
  } while (FindNextFileW(search, &found));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  if (!complete) *reason = Reason();
  FindClose(search);
  return complete;
}

}  // namespace

char PathSeparator() { return '\\'; }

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
  bool complete = ListFolder(folder, kNotOrdinary, names, reason);
  // NTFS lists names in this order already; other file systems do not.
  std::sort(names->begin(), names->end(), NameBefore);
  return complete;
}

// Shared for reading only: a file that another run holds open for writing
// is not opened, and while this one holds it no other writer gets it.
std::FILE* OpenForWriting(const std::string& path) {
  LetGoOf(path);
  HANDLE file =
      CreateFileW(win32::FilePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (!stream) _close(fd);
  return stream;
}

bool SyncFolder(const std::string&, std::string*) { return true; }

bool IsPlainFolder(const std::string& path) {
  DWORD attributes;
  return Attributes(path, &attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool FolderEntries(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason) {
  return ListFolder(folder, FILE_ATTRIBUTE_DIRECTORY, names, reason);
}

bool EntryNames(const std::string& folder, std::vector<std::string>* names,
                std::string* reason) {
  return ListFolder(folder, 0, names, reason);
}

// A copy of a read-only file is read-only too; the installer's own copies
// go all the same.
bool RemoveFile(const std::string& path, std::string* reason) {
  CloseAddedTo();
  std::wstring file = win32::FilePath(path);
  if (Delete(file)) return true;
  *reason = Reason();
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) &&
         SetFileAttributesW(file.c_str(),
                            attributes & ~FILE_ATTRIBUTE_READONLY) &&
         Delete(file);
}

bool RemoveFolder(const std::string& path, std::string* reason) {
  CloseAddedTo();
  if (RemoveDirectoryW(win32::FilePath(path).c_str())) return true;
  *reason = Reason();
  return false;
}

}  // namespace platform
