// The least work a Windows install needs, through the same services the
// installer calls: the benchmark's floor under Wine. For each version 9 to
// 17 whose enu\ folder exists under the roaming application data's
// Freedom Scientific\JAWS\: a small record (about 1 KB) written and flushed
// to disk in the installer's own folder before the version's changes;
// CopyFileW of every script beside this program in Scripts\ into enu\, and
// for 16 and 17 of Sapi\Ombrel.VPF into VoiceProfiles\; one
// GetPrivateProfileSectionW of "Voice Profiles" of the list file; the slot
// and the two active keys with WritePrivateProfileStringW; one WriteFile
// that appends the section text to the list file. Once, CopyFileW of the
// uninstaller beside this program into the installer's own folder. It
// checks nothing and logs nothing.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool ReadWhole(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(file, nullptr), read = 0;
  bytes->resize(size);
  bool ok = size == 0 || (ReadFile(file, bytes->data(), size, &read, nullptr) &&
                          read == size);
  CloseHandle(file);
  return ok;
}

// Writes `bytes` at the end of `path`, flushed to disk when `flush`.
bool WriteTo(const std::wstring& path, DWORD disposition, DWORD access,
             const std::string& bytes, bool flush) {
  HANDLE file = CreateFileW(path.c_str(), access, 0, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                      &written, nullptr) &&
            written == bytes.size() && (!flush || FlushFileBuffers(file));
  return CloseHandle(file) && ok;
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, n);
  return self.substr(0, self.rfind(L'\\') + 1);
}

std::vector<std::wstring> Scripts(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

}  // namespace

int main() {
  wchar_t appData[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData) < 0)
    return 2;
  const std::wstring base = std::wstring(appData) + L"\\";
  const std::wstring app = ProgramFolder();
  const std::wstring records = base + L"Ombrel\\";
  const std::vector<std::wstring> scripts = Scripts(app + L"Scripts\\");
  std::string section;
  if (!ReadWhole(app + L"Sapi\\MainSection.txt", &section)) return 2;
  const std::string record(1024, 'r');
  const wchar_t kSection[] = L"Voice Profiles";
  std::vector<wchar_t> slots(32768);
  bool ok = true;
  for (int version = 9; version <= 17; ++version) {
    std::wstring root = base + L"Freedom Scientific\\JAWS\\" +
                        std::to_wstring(version) + L".0\\SETTINGS\\";
    DWORD enu = GetFileAttributesW((root + L"enu").c_str());
    if (enu == INVALID_FILE_ATTRIBUTES || !(enu & FILE_ATTRIBUTE_DIRECTORY))
      continue;
    std::wstring folder = records + L"JAWS " + std::to_wstring(version) + L"\\";
    CreateDirectoryW(records.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    ok = WriteTo(folder + L"record.txt", CREATE_ALWAYS, GENERIC_WRITE, record,
                 true) &&
         ok;
    for (const std::wstring& name : scripts)
      ok = CopyFileW((app + L"Scripts\\" + name).c_str(),
                     (root + L"enu\\" + name).c_str(), FALSE) &&
           ok;
    if (version >= 16)
      ok = CopyFileW((app + L"Sapi\\Ombrel.VPF").c_str(),
                     (root + L"VoiceProfiles\\Ombrel.VPF").c_str(), FALSE) &&
           ok;
    std::wstring defaultJcf = root + L"enu\\DEFAULT.JCF";
    std::wstring listFile =
        version >= 13 ? root + L"VoiceProfiles.INI" : defaultJcf;
    GetPrivateProfileSectionW(kSection, slots.data(),
                              static_cast<DWORD>(slots.size()),
                              listFile.c_str());
    ok = WritePrivateProfileStringW(kSection, L"VoiceProfile80", L"Ombrel",
                                    listFile.c_str()) &&
         ok;
    ok = WriteTo(listFile, OPEN_EXISTING, FILE_APPEND_DATA, section, false) &&
         ok;
    ok = WritePrivateProfileStringW(kSection, L"ActiveVoiceProfileName",
                                    L"Ombrel", defaultJcf.c_str()) &&
         ok;
    ok = WritePrivateProfileStringW(kSection, L"Active", L"80",
                                    defaultJcf.c_str()) &&
         ok;
  }
  ok = CopyFileW((app + L"ombrel-uninstall.exe").c_str(),
                 (records + L"ombrel-uninstall.exe").c_str(), FALSE) &&
       ok;
  if (!ok) std::fputs("windows floor: a step failed\n", stderr);
  return ok ? 0 : 1;
}
