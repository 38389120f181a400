// The runner built for Windows: the fixtures are made with the Win32 file
// functions, the program is started with CreateProcessW, and the user's
// application-data folder is one of the run's own, reached through the
// user's shell-folder keys as a redirected folder is.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/program_runner.h"
#include "tests/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                              static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) throw std::runtime_error("not UTF-8: " + utf8);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                      static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// A local path as the Win32 functions take it.
std::wstring WindowsPath(const std::string& local) {
  std::wstring path = Wide(local);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// A local path for the file functions, in the \\?\ form where it is
// too long for the plain one.
std::wstring FilePath(const std::string& local) {
  std::wstring path = WindowsPath(local);
  return path.size() < MAX_PATH ? path : L"\\\\?\\" + path;
}

// A Windows path as the runner keeps it.
std::string LocalPath(const std::wstring& windows) {
  std::string path = Utf8(windows);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string Failure(const std::string& what) {
  return what + " (error " + std::to_string(GetLastError()) + ")";
}

// The variable's value as UTF-8, whatever the code page; empty when unset.
std::string OptionalEnv(const char* name) {
  std::wstring wideName = Wide(name);
  DWORD n = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wideName.c_str(), value.data(), n);
  value.resize(n);
  return Utf8(value);
}

std::string Env(const char* name) {
  std::string value = OptionalEnv(name);
  if (value.empty())
    throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// Wine's ntdll tells its version; Windows' has no such function.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Which system runs the programs, as the log of a test run says: Wine and
// its version, or Windows and its version.
std::string SystemSeen() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  using WineVersion = const char*(CDECL*)();
  if (auto wine = reinterpret_cast<WineVersion>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))))
    return std::string("Wine ") + wine();
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  auto get = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!get || get(&version) != 0) return "Windows";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." +
         std::to_string(version.dwBuildNumber);
}

// The temporary folder with its long names: Windows may give it with short
// ones (RUNNER~1), which the program would then spell in its log.
std::string LongTempFolder() {
  wchar_t path[MAX_PATH + 1] = L"";
  DWORD n = GetTempPathW(MAX_PATH + 1, path);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary folder");
  std::wstring longPath(32768, L'\0');
  n = GetLongPathNameW(path, longPath.data(),
                       static_cast<DWORD>(longPath.size()));
  if (n == 0 || n >= longPath.size())
    throw std::runtime_error(Failure("cannot lengthen the temporary folder"));
  longPath.resize(n);
  std::string local = LocalPath(longPath);
  while (!local.empty() && local.back() == '/') local.pop_back();
  return local;
}

void MakeFolder(const std::string& local) {
  if (!CreateDirectoryW(WindowsPath(local).c_str(), nullptr))
    throw std::runtime_error(Failure("cannot make " + local));
}

const wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
const wchar_t kUninstallEntry[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ombrel";

// The "AppData" value of one of the user's shell-folder keys.
HKEY OpenShellFolders(const std::string& key) {
  HKEY handle = nullptr;
  std::wstring path = kShellFolders + Wide(key);
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot open the shell folders' key " + key);
  return handle;
}

// A string value of an open key: false where there is none.
bool QueryString(HKEY handle, const wchar_t* name, DWORD* type,
                 std::wstring* data) {
  DWORD size = 0;
  if (RegQueryValueExW(handle, name, nullptr, type, nullptr, &size) !=
      ERROR_SUCCESS)
    return false;
  data->assign(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(handle, name, nullptr, nullptr,
                       reinterpret_cast<BYTE*>(data->data()),
                       &size) != ERROR_SUCCESS)
    return false;
  data->resize(wcsnlen(data->c_str(), data->size()));
  return true;
}

// The user's own "AppData" values, kept here from before a run changes
// them until it has put them back, so that a run ended from outside
// leaves them for the next one to put back: a value for each shell-folder
// key that had one, and "Complete" once all are written.
const wchar_t kSavedAppData[] = L"Software\\ombrel-setup e2e runner";

// Sets the "AppData" value of a shell-folder key, or deletes it where
// there is to be none.
void SetAppData(const std::string& key, bool present, DWORD type,
                const std::wstring& value) {
  HKEY handle = OpenShellFolders(key);
  LONG result =
      present ? RegSetValueExW(
                    handle, L"AppData", 0, type,
                    reinterpret_cast<const BYTE*>(value.c_str()),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)))
              : RegDeleteValueW(handle, L"AppData");
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS && present)
    throw std::runtime_error("cannot set the shell folder of " + key);
}

// Puts the program file in place whole, under a new name first.
void PutProgram(const std::string& from, const std::string& to) {
  std::wstring fresh = FilePath(to + ".new");
  if (!CopyFileW(FilePath(from).c_str(), fresh.c_str(), FALSE) ||
      !MoveFileExW(fresh.c_str(), FilePath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING))
    throw std::runtime_error(Failure("cannot put " + from + " at " + to));
}

// A file the started program writes its standard output or error to.
HANDLE OutputFile(const std::string& local) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileW(FilePath(local).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error(Failure("cannot make " + local));
  return file;
}

// A started program: its process, and the job that holds it and every
// process it starts.
struct Started {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  int index = 0;
};

Started StartProgram(const std::string& exe, const std::string& out,
                     const std::string& err, int index) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE input =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE output = OutputFile(out);
  HANDLE error = OutputFile(err);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  std::wstring application = WindowsPath(exe);
  std::wstring commandLine = L"\"" + application + L"\"";
  PROCESS_INFORMATION process = {};
  Started started;
  started.index = index;
  started.job = CreateJobObjectW(nullptr, nullptr);
  bool ok =
      started.job && CreateProcessW(application.c_str(), commandLine.data(),
                                    nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                    nullptr, nullptr, &startup, &process);
  DWORD lastError = GetLastError();
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(error);
  SetLastError(lastError);
  if (!ok) throw std::runtime_error(Failure("cannot start " + exe));
  // Outside the job, the processes it leaves would not be waited for.
  if (!AssignProcessToJobObject(started.job, process.hProcess)) {
    std::string failure = Failure("cannot hold " + exe + " in a job");
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(started.job);
    throw std::runtime_error(failure);
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  started.process = process.hProcess;
  return started;
}

// Waits for the process; with `wholeJob`, then for every process it left
// behind, as the uninstaller's copy of itself that deletes the kept one.
int WaitForProgram(const Started& started, bool wholeJob) {
  WaitForSingleObject(started.process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(started.process, &code);
  CloseHandle(started.process);
  for (int waited = 0; wholeJob; waited += 10) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    if (!QueryInformationJobObject(started.job,
                                   JobObjectBasicAccountingInformation, &info,
                                   sizeof info, nullptr))
      throw std::runtime_error(Failure("cannot ask the job of a run"));
    if (info.ActiveProcesses == 0) break;
    if (waited > 60000)
      throw std::runtime_error("a process of the run did not end");
    Sleep(10);
  }
  CloseHandle(started.job);
  return static_cast<int>(code);
}

}  // namespace

ProgramRunner& ProgramRunner::Get() {
  static ProgramRunner runner;
  return runner;
}

ProgramRunner::ProgramRunner() : program_(Env("OMBREL_PROGRAM")) {
  if (GetFileAttributesW(WindowsPath(program_).c_str()) ==
      INVALID_FILE_ATTRIBUTES)
    throw std::runtime_error("no program at " + program_);
  wine_ = RunningUnderWine();
  appFolder_ = OptionalEnv("OMBREL_APP_FOLDER");
  uninstaller_ = OptionalEnv("OMBREL_UNINSTALLER");
  shipsUninstaller_ = OptionalEnv("OMBREL_WITHOUT_UNINSTALLER").empty();
  if (!appFolder_.empty() && appFolder_.back() != '/') appFolder_ += '/';
  std::string user = OptionalEnv("OMBREL_APPDATA_NAME");
  scratch_ = LongTempFolder() + "/ombrel-run-" +
             std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(GetTickCount());
  MakeFolder(scratch_);
  // The program's temporary folder, and the tests' folders below it.
  temp_ = scratch_ + "/temp/";
  MakeFolder(temp_);
  for (const wchar_t* name : {L"TEMP", L"TMP"})
    SetEnvironmentVariableW(
        name, WindowsPath(temp_.substr(0, temp_.size() - 1)).c_str());
  settingsBase_ =
      scratch_ + "/" + (user.empty() ? "user" : user) + "/AppData/Roaming";
  fs::create_directories(Local(settingsBase_));
  // Never a real user's settings: the run's own folder stands in for them,
  // as a roaming profile or a redirected folder does. The user's own
  // values are those a run ended from outside left saved, if one did (the
  // live ones then name its folder, which is gone), and are put back at
  // once; otherwise both live values, saved before either is changed.
  HKEY left = nullptr;
  DWORD complete = 0, size = sizeof complete;
  bool fromLeft = RegOpenKeyExW(HKEY_CURRENT_USER, kSavedAppData, 0,
                                KEY_QUERY_VALUE, &left) == ERROR_SUCCESS &&
                  RegQueryValueExW(left, L"Complete", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(&complete),
                                   &size) == ERROR_SUCCESS &&
                  complete == 1;
  for (const char* key : {"User Shell Folders", "Shell Folders"}) {
    SavedValue saved;
    saved.key = key;
    if (fromLeft) {
      saved.present =
          QueryString(left, Wide(key).c_str(), &saved.type, &saved.data);
    } else {
      HKEY handle = OpenShellFolders(key);
      saved.present = QueryString(handle, L"AppData", &saved.type, &saved.data);
      RegCloseKey(handle);
    }
    savedAppData_.push_back(saved);
  }
  if (left) RegCloseKey(left);
  if (fromLeft) {
    for (const SavedValue& saved : savedAppData_)
      SetAppData(saved.key, saved.present, saved.type, saved.data);
    std::printf(
        "The user's application data, left in another folder by a run that "
        "was ended, is put back first.\n");
  } else {
    // One that is not complete was left before any value was changed.
    RegDeleteKeyW(HKEY_CURRENT_USER, kSavedAppData);
    HKEY save = nullptr;
    bool ok = RegCreateKeyExW(HKEY_CURRENT_USER, kSavedAppData, 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &save,
                              nullptr) == ERROR_SUCCESS;
    for (const SavedValue& saved : savedAppData_)
      ok = ok && (!saved.present ||
                  RegSetValueExW(
                      save, Wide(saved.key).c_str(), 0, saved.type,
                      reinterpret_cast<const BYTE*>(saved.data.c_str()),
                      static_cast<DWORD>((saved.data.size() + 1) *
                                         sizeof(wchar_t))) == ERROR_SUCCESS);
    complete = 1;
    ok = ok && RegSetValueExW(save, L"Complete", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&complete),
                              sizeof complete) == ERROR_SUCCESS;
    if (save) RegCloseKey(save);
    if (!ok)
      throw std::runtime_error(
          Failure("cannot save the user's application-data folder"));
  }
  try {
    for (const SavedValue& saved : savedAppData_)
      SetAppData(saved.key, true, saved.present ? saved.type : REG_SZ,
                 WindowsPath(settingsBase_));
  } catch (...) {
    for (const SavedValue& saved : savedAppData_)
      SetAppData(saved.key, saved.present, saved.type, saved.data);
    RegDeleteKeyW(HKEY_CURRENT_USER, kSavedAppData);
    throw;
  }
  // Where Windows and Wine are known to differ, the cases expect the
  // result of the system they run on: the log says which that was.
  std::printf(
      "The programs run on %s, started by the Windows-built runner, with "
      "the application data in %s.\n",
      SystemSeen().c_str(), ProgramPath(settingsBase_).c_str());
}

ProgramRunner::~ProgramRunner() {
  bool putBack = true;
  for (const SavedValue& saved : savedAppData_) {
    try {
      SetAppData(saved.key, saved.present, saved.type, saved.data);
    } catch (const std::exception& e) {
      putBack = false;
      std::fprintf(stderr, "The user's application data is not put back: %s\n",
                   e.what());
    }
  }
  // Kept for the next run where it is not put back.
  if (putBack) RegDeleteKeyW(HKEY_CURRENT_USER, kSavedAppData);
  std::error_code ignored;
  RemoveTree(Local(scratch_), ignored);
}

std::string ProgramRunner::ExeName() const {
  return Local(program_).filename().u8string();
}

std::string ProgramRunner::UninstallerName() const {
  return Local(uninstaller_).filename().u8string();
}

std::string ProgramRunner::ProgramPath(const std::string& localPath) const {
  return Utf8(WindowsPath(localPath));
}

void ProgramRunner::HandOver(const std::string&) const {}

void ProgramRunner::AddAttribute(const std::string& localPath,
                                 char attribute) const {
  if (attribute != 'h' && attribute != 's')
    throw std::runtime_error("no such attribute");
  std::wstring path = FilePath(localPath);
  DWORD attributes = GetFileAttributesW(path.c_str());
  DWORD added =
      attribute == 'h' ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_SYSTEM;
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesW(path.c_str(),
                          (attributes & ~FILE_ATTRIBUTE_NORMAL) | added))
    throw std::runtime_error(Failure("cannot mark " + localPath));
}

std::string ProgramRunner::Install(const std::string& folder) const {
  std::string exe = folder + ExeName();
  PutProgram(program_, exe);
  if (!uninstaller_.empty() && shipsUninstaller_)
    PutProgram(uninstaller_, folder + UninstallerName());
  return exe;
}

std::string ProgramRunner::PutUninstaller(const std::string& folder) const {
  std::string exe = folder + UninstallerName();
  PutProgram(uninstaller_, exe);
  return exe;
}

std::string ProgramRunner::OutputPath(const char* stream, int index) const {
  return scratch_ + "/" + stream + std::to_string(index);
}

namespace {

RunResult Result(int exitCode, const std::string& out, const std::string& err) {
  return RunResult{exitCode, ReadFile(out), ReadFile(err)};
}

}  // namespace

RunResult ProgramRunner::Run(const std::string& folder,
                             const std::vector<std::string>& args,
                             bool withoutAppData) const {
  if (withoutAppData)
    throw std::runtime_error("Windows always gives an application-data folder");
  if (!args.empty()) throw std::runtime_error("the programs take no arguments");
  return RunAt(Install(folder), "");
}

RunResult ProgramRunner::RunUninstaller(const std::string& folder) const {
  std::string exe = PutUninstaller(folder);
  RunResult result = RunAt(exe, "");
  if (!shipsUninstaller_) DeleteFileW(FilePath(exe).c_str());
  return result;
}

RunResult ProgramRunner::RunAt(const std::string& exe) const {
  return RunAt(exe, "");
}

RunResult ProgramRunner::RunAt(const std::string& exe,
                               const std::string& spelled) const {
  if (!spelled.empty())
    throw std::runtime_error("the Windows runner starts a program as it is");
  std::string out = OutputPath("stdout", 0), err = OutputPath("stderr", 0);
  int code = WaitForProgram(StartProgram(exe, out, err, 0), true);
  return Result(code, out, err);
}

std::vector<RunResult> ProgramRunner::RunTogether(const std::string& folder,
                                                  int count) const {
  std::string exe = Install(folder);
  std::vector<Started> started;
  for (int i = 0; i < count; ++i)
    started.push_back(
        StartProgram(exe, OutputPath("stdout", i), OutputPath("stderr", i), i));
  std::vector<RunResult> results;
  for (const Started& run : started) {
    int code = WaitForProgram(run, true);
    results.push_back(Result(code, OutputPath("stdout", run.index),
                             OutputPath("stderr", run.index)));
  }
  return results;
}

// Another run's log: opened for writing, shared for reading only, as a
// program that logs holds it.
RunResult ProgramRunner::RunWhileLogHeld(const std::string& folder,
                                         const std::string& heldLine) const {
  std::string exe = Install(folder);
  HANDLE log = CreateFileW(FilePath(folder + "Log.txt").c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string line = heldLine + "\r\n";
  DWORD written = 0;
  if (log == INVALID_HANDLE_VALUE ||
      !WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written,
                 nullptr) ||
      written != line.size())
    throw std::runtime_error(Failure("cannot hold " + folder + "Log.txt"));
  RunResult result = RunAt(exe, "");
  CloseHandle(log);
  return result;
}

std::map<std::string, std::string> ProgramRunner::UninstallEntry() const {
  std::map<std::string, std::string> values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallEntry, 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameSize = 256, type = 0, size = 0;
    if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, nullptr,
                      &size) != ERROR_SUCCESS)
      break;
    std::string data(size, '\0');
    nameSize = 256;
    RegEnumValueW(key, i, name, &nameSize, nullptr, nullptr,
                  reinterpret_cast<BYTE*>(data.data()), &size);
    std::string value;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
      DWORD number = 0;
      memcpy(&number, data.data(), sizeof number);
      value = std::to_string(number);
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::wstring text(reinterpret_cast<const wchar_t*>(data.data()),
                        size / sizeof(wchar_t));
      text.resize(wcsnlen(text.c_str(), text.size()));
      value = Utf8(text);
    }
    values[Utf8(std::wstring(name, nameSize))] = value;
  }
  RegCloseKey(key);
  return values;
}
