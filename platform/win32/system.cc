// The running program's services: its own file, the shell and temporary
// folders, the list of apps, removing its own copy, and the run lock.
#include "platform/system.h"

// sddl.h builds on what windows.h declares.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on
#include <shlobj.h>

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/text.h"
#include "platform/win32/win32.h"

namespace platform {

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

namespace {

// A function of ADVAPI32 or SHELL32, which the programs do not import: the
// DLL is loaded from the system folder only, and stays loaded for the rest
// of the process. Null, with the error as the last one, where it cannot be.
template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// Looked up rather than imported: a Windows without it (Windows 7 lacking
// update KB2533623) would refuse to start the program at all, where the
// program can say why it stops.
bool RestrictDllSearch(std::string* reason) {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  auto setDirectories =
      reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (!setDirectories) {
    *reason =
        "this Windows lacks SetDefaultDllDirectories (on Windows 7, the "
        "update KB2533623 brings it)";
    return false;
  }
  if (setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
  *reason = Reason();
  return false;
}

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
  auto getFolderPath = SystemFunction<decltype(&SHGetFolderPathW)>(
      L"shell32.dll", "SHGetFolderPathW");
  if (!getFolderPath ||
      getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
    return "";
  return win32::Utf8(path);
}

std::string TempFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  return n == 0 || n > MAX_PATH ? "" : win32::Utf8(std::wstring(folder, n));
}

namespace {

// A path as Windows compares it: whole, and each name in its long form.
std::wstring ComparedPath(const std::string& path) {
  std::wstring given = win32::FilePath(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()),
                               full.data(), nullptr);
    if (n == 0) return given;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  std::wstring longer(full.size() + MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetLongPathNameW(full.c_str(), longer.data(),
                               static_cast<DWORD>(longer.size()));
    if (n == 0) return full;
    if (n < longer.size()) {
      longer.resize(n);
      return longer;
    }
    longer.resize(n + 1);
  }
}

}  // namespace

bool IsRunningProgram(const std::string& path) {
  std::wstring given = ComparedPath(path),
               running = ComparedPath(ModuleFileName());
  return CompareStringOrdinal(given.data(), static_cast<int>(given.size()),
                              running.data(), static_cast<int>(running.size()),
                              TRUE) == CSTR_EQUAL;
}

std::string ProgramFileName(const std::string& stem) { return stem + ".exe"; }

namespace {

const wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ombrel";

// The registry functions give their error as their result.
bool RegistryDone(LSTATUS status, std::string* reason) {
  if (status == ERROR_SUCCESS) return true;
  SetLastError(static_cast<DWORD>(status));
  *reason = Reason();
  return false;
}

}  // namespace

bool RegisterUninstaller(const UninstallEntry& entry, std::string* reason) {
  auto createKey = SystemFunction<decltype(&RegCreateKeyExW)>(
      L"advapi32.dll", "RegCreateKeyExW");
  auto setValue = SystemFunction<decltype(&RegSetValueExW)>(L"advapi32.dll",
                                                            "RegSetValueExW");
  auto closeKey =
      SystemFunction<decltype(&RegCloseKey)>(L"advapi32.dll", "RegCloseKey");
  if (!createKey || !setValue || !closeKey) {
    *reason = Reason();
    return false;
  }
  HKEY key;
  if (!RegistryDone(createKey(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
                    reason))
    return false;
  const std::pair<const wchar_t*, const std::string*> texts[] = {
      {L"DisplayName", &entry.displayName},
      {L"DisplayVersion", &entry.displayVersion},
      {L"Publisher", &entry.publisher},
      {L"DisplayIcon", &entry.displayIcon},
      {L"InstallDate", &entry.installDate},
      {L"UninstallString", &entry.uninstallString},
      {L"QuietUninstallString", &entry.quietUninstallString},
      {L"InstallLocation", &entry.installLocation}};
  bool ok = true;
  for (const auto& [name, value] : texts) {
    std::wstring wide = win32::Wide(*value);
    ok = ok &&
         RegistryDone(
             setValue(key, name, 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(wide.c_str()),
                      static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
             reason);
  }
  const std::pair<const wchar_t*, DWORD> numbers[] = {
      {L"EstimatedSize", entry.estimatedSizeKb},
      {L"NoModify", 1},
      {L"NoRepair", 1}};
  for (const auto& [name, value] : numbers)
    ok = ok && RegistryDone(setValue(key, name, 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&value),
                                     sizeof value),
                            reason);
  closeKey(key);
  return ok;
}

// The key goes whole, with every value in it.
bool UnregisterUninstaller(const std::string&, std::string* reason) {
  auto deleteKey = SystemFunction<decltype(&RegDeleteKeyW)>(L"advapi32.dll",
                                                            "RegDeleteKeyW");
  if (!deleteKey) {
    *reason = Reason();
    return false;
  }
  LSTATUS status = deleteKey(HKEY_CURRENT_USER, kUninstallKey);
  return status == ERROR_FILE_NOT_FOUND || RegistryDone(status, reason);
}

namespace {

// How the uninstaller asks its copy in the temporary folder to remove it:
// its process id, the folder and the files, separated by "|", which no
// Windows path holds.
const wchar_t kRemoveAfter[] = L"OMBREL_REMOVE_AFTER";

}  // namespace

bool RemoveOwnCopy(const std::vector<std::string>& files,
                   const std::string& folder, std::string* reason) {
  wchar_t tempFolder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, tempFolder);
  if (n == 0 || n > MAX_PATH) {
    *reason = Reason();
    return false;
  }
  std::wstring helper = std::wstring(tempFolder, n) + L"ombrel-uninstall-" +
                        std::to_wstring(GetCurrentProcessId()) + L".exe";
  std::wstring request =
      std::to_wstring(GetCurrentProcessId()) + L"|" + win32::Wide(folder);
  for (const std::string& file : files) request += L"|" + win32::Wide(file);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + helper + L"\"";
  if (!CopyFileW(win32::FilePath(ModuleFileName()).c_str(), helper.c_str(),
                 FALSE) ||
      !SetEnvironmentVariableW(kRemoveAfter, request.c_str()) ||
      !CreateProcessW(helper.c_str(), commandLine.data(), nullptr, nullptr,
                      FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    *reason = Reason();
    SetEnvironmentVariableW(kRemoveAfter, nullptr);
    return false;
  }
  SetEnvironmentVariableW(kRemoveAfter, nullptr);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool FinishRemovingOwnCopy() {
  wchar_t request[8 * MAX_PATH];
  DWORD n = GetEnvironmentVariableW(kRemoveAfter, request, 8 * MAX_PATH);
  if (n == 0 || n >= 8 * MAX_PATH) return false;
  std::vector<std::wstring> fields;
  std::wstring text(request, n);
  for (std::size_t pos = 0;;) {
    std::size_t bar = text.find(L'|', pos);
    fields.push_back(text.substr(pos, bar - pos));
    if (bar == std::wstring::npos) break;
    pos = bar + 1;
  }
  if (fields.size() < 3) return true;
  DWORD pid = static_cast<DWORD>(std::wcstoul(fields[0].c_str(), nullptr, 10));
  if (HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
    WaitForSingleObject(parent, 60 * 1000);
    CloseHandle(parent);
  }
  // Only the uninstaller's own copy and its log are ever removed here.
  auto endsWith = [](const std::wstring& path, const wchar_t* name) {
    std::size_t size = std::wcslen(name);
    return path.size() > size &&
           _wcsicmp(path.c_str() + path.size() - size, name) == 0;
  };
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const std::wstring& file = fields[i];
    if (!endsWith(file, L"\\ombrel-uninstall.exe") &&
        !endsWith(file, L"\\Log.txt"))
      continue;
    for (int tries = 0; tries < 100 && !DeleteFileW(file.c_str()) &&
                        GetLastError() != ERROR_FILE_NOT_FOUND;
         ++tries)
      Sleep(100);
  }
  RemoveDirectoryW(fields[1].c_str());
  return true;
}

namespace {

// The SID of the user this process runs as, in its text form.
bool UserSid(std::wstring* sid, std::string* reason) {
  auto openToken = SystemFunction<decltype(&OpenProcessToken)>(
      L"advapi32.dll", "OpenProcessToken");
  auto tokenInformation = SystemFunction<decltype(&GetTokenInformation)>(
      L"advapi32.dll", "GetTokenInformation");
  auto sidText = SystemFunction<decltype(&ConvertSidToStringSidW)>(
      L"advapi32.dll", "ConvertSidToStringSidW");
  HANDLE token;
  if (!openToken || !tokenInformation || !sidText ||
      !openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    *reason = Reason();
    return false;
  }
  Handle closer{token};
  DWORD size = 0;
  tokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  wchar_t* text = nullptr;
  if (size == 0 ||
      !tokenInformation(token, TokenUser, user.data(), size, &size) ||
      !sidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    *reason = Reason();
    return false;
  }
  *sid = text;
  LocalFree(text);
  return true;
}

}  // namespace

// A mutex in the Global namespace, named after the user: one user's runs
// exclude each other in every session on this machine, whatever folder each
// was started from. Creating a mutex there needs no privilege.
bool LockRunForUser(std::string* reason) {
  std::wstring sid;
  if (!UserSid(&sid, reason)) return false;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, win32::RunLockName(sid).c_str());
  if (!mutex) {
    *reason = Reason();
    return false;
  }
  // An abandoned lock belonged to a run that was killed: it is ours now.
  DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
  *reason = Reason();
  CloseHandle(mutex);
  return false;
}

}  // namespace platform
