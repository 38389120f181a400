#include "tests/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  if (!value || !*value)
    throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

std::string OptionalEnv(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// The command that points the user's application data at `windowsPath`,
// as a roaming profile or a redirected folder does. The file is UTF-16, so that
// any name survives the import whatever the locale.
std::string RedirectAppData(const std::string& scratch,
                            const std::string& windowsPath) {
  std::string escaped;
  for (char c : windowsPath) escaped += c == '\\' ? "\\\\" : std::string(1, c);
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  for (const char* key : {"User Shell Folders", "Shell Folders"})
    text +=
        std::string("\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\") +
        "CurrentVersion\\Explorer\\" + key + "]\r\n\"AppData\"=\"" + escaped +
        "\"\r\n";
  std::string file = scratch + "/appdata.reg";
  MustRun("printf '\\377\\376' > '" + file + "'");
  std::FILE* out =
      popen(("iconv -f UTF-8 -t UTF-16LE >> '" + file + "'").c_str(), "w");
  if (!out) throw std::runtime_error("cannot run iconv");
  std::fwrite(text.data(), 1, text.size(), out);
  if (pclose(out) != 0) throw std::runtime_error("iconv failed");
  std::string windowsFile = "Z:" + file;
  for (char& c : windowsFile)
    if (c == '/') c = '\\';
  return "wine regedit /S '" + windowsFile + "' && wineserver -w";
}

std::string TrimLineBreaks(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string Quoted(const std::string& s) {
  std::string quoted = "'";
  for (char c : s)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The account that owns nothing, which Debian and most systems number so.
constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

// Where the native program finds a file's hidden and system attributes.
const char kAttributes[] = "user.DOSATTRIB";

}  // namespace

std::string MustRun(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return out;
}

ProgramRunner& ProgramRunner::Get() {
  static ProgramRunner runner;
  return runner;
}

ProgramRunner::ProgramRunner() : program_(Env("OMBREL_PROGRAM")) {
  std::string kind = Env("OMBREL_RUNNER");
  if (kind != "native" && kind != "wine")
    throw std::runtime_error("OMBREL_RUNNER must be native or wine");
  if (!fs::exists(program_))
    throw std::runtime_error("no program at " + program_);
  wine_ = kind == "wine";
  appFolder_ = OptionalEnv("OMBREL_APP_FOLDER");
  uninstaller_ = OptionalEnv("OMBREL_UNINSTALLER");
  shipsUninstaller_ = OptionalEnv("OMBREL_WITHOUT_UNINSTALLER").empty();
  if (!appFolder_.empty() && appFolder_.back() != '/') appFolder_ += '/';
  std::string user = OptionalEnv("OMBREL_APPDATA_NAME");
  switchUser_ = geteuid() == 0;
  uid_ = switchUser_ ? kUnprivilegedUid : geteuid();
  gid_ = switchUser_ ? kUnprivilegedGid : getegid();
  std::string pattern =
      (fs::temp_directory_path() / "ombrel-run-XXXXXX").string();
  scratch_ = mkdtemp(pattern.data());
  // The user's home, and in it the Wine prefix, are the user's own.
  std::string home = scratch_ + "/home";
  fs::create_directory(home);
  temp_ = scratch_ + "/temp/";
  fs::create_directory(temp_);
  HandOver(scratch_);
  setenv("HOME", home.c_str(), 1);
  if (!wine_) {
    settingsBase_ = programBase_ =
        scratch_ + (user.empty() ? "/config" : "/" + user + "/.config");
    fs::create_directories(settingsBase_);
    setenv("XDG_CONFIG_HOME", settingsBase_.c_str(), 1);
    return;
  }
  // Wine names files in the locale's character set.
  setenv("LC_ALL", "C.UTF-8", 1);
  // A prefix of this run's own; Wine is asked for its folders. Names that
  // start with a dot are ordinary files, as on Windows, unless they are
  // given the hidden attribute.
  std::string prefix = home + "/prefix";
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  // Wine takes the temporary folder from the user's environment in the
  // registry, never from its own.
  std::string windowsTemp = "Z:" + temp_.substr(0, temp_.size() - 1);
  for (char& c : windowsTemp)
    if (c == '/') c = '\\';
  std::string setTemp;
  for (const char* name : {"TEMP", "TMP"})
    setTemp += std::string(" && wine reg add 'HKCU\\Environment' /v ") + name +
               " /d " + Quoted(windowsTemp) + " /f >/dev/null 2>&1";
  MustRun(
      AsRunUser("wineboot -i >/dev/null 2>&1 && wine reg add "
                "'HKCU\\Software\\Wine' /v ShowDotFiles /d Y /f "
                ">/dev/null 2>&1" +
                setTemp + " && wineserver -w"));
  if (user.empty()) {
    programBase_ =
        TrimLineBreaks(MustRun(AsRunUser("wine cmd /c echo %APPDATA%")));
    settingsBase_ = TrimLineBreaks(
        MustRun(AsRunUser("winepath -u " + Quoted(programBase_))));
  } else {
    programBase_ = "C:\\users\\" + user + "\\AppData\\Roaming";
    settingsBase_ = prefix + "/drive_c/users/" + user + "/AppData/Roaming";
    MustRun(AsRunUser(RedirectAppData(scratch_, programBase_)));
  }
  while (settingsBase_.size() > 1 && settingsBase_.back() == '/')
    settingsBase_.pop_back();
  fs::create_directories(settingsBase_);
  HandOver(home);
  wineRoot_ = TrimLineBreaks(MustRun(AsRunUser("winepath -w /")));
}

ProgramRunner::~ProgramRunner() {
  if (wine_) std::system(AsRunUser("wineserver -k >/dev/null 2>&1").c_str());
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
}

std::string ProgramRunner::AsRunUser(const std::string& command) const {
  if (!switchUser_) return command;
  return "setpriv --reuid=" + std::to_string(uid_) +
         " --regid=" + std::to_string(gid_) + " --clear-groups -- sh -c " +
         Quoted(command);
}

void ProgramRunner::HandOver(const std::string& localPath) const {
  if (!switchUser_) return;
  auto own = [this](const fs::path& path) {
    if (lchown(path.c_str(), uid_, gid_) != 0)
      throw std::runtime_error("cannot hand over " + path.string());
  };
  own(localPath);
  if (!fs::is_directory(fs::symlink_status(localPath))) return;
  for (const auto& entry : fs::recursive_directory_iterator(localPath))
    own(entry.path());
}

void ProgramRunner::AddAttribute(const std::string& localPath,
                                 char attribute) const {
  if (attribute != 'h' && attribute != 's')
    throw std::runtime_error("no such attribute");
  HandOver(localPath);
  if (wine_) {
    // attrib takes no path of 260 characters or more (it never ends): the
    // file's folder is then reached through a drive letter of its own.
    fs::path file(localPath);
    std::string drive = std::string(getenv("WINEPREFIX")) + "/dosdevices/y:";
    bool deep = ProgramPath(localPath).size() >= 260;
    if (deep) fs::create_directory_symlink(file.parent_path(), drive);
    std::string path = Quoted(deep ? "Y:\\" + file.filename().string()
                                   : ProgramPath(localPath));
    MustRun(AsRunUser(std::string("wine attrib +") + attribute + " " + path));
    // attrib says nothing when it fails; its listing shows what it did.
    std::string listing = MustRun(AsRunUser("wine attrib " + path));
    if (deep) fs::remove(drive);
    if (listing.substr(0, listing.find(':')).find(std::toupper(attribute)) ==
        std::string::npos)
      throw std::runtime_error("attrib did not set +" +
                               std::string(1, attribute) + ": " + listing);
    return;
  }
  // The text form Samba, Wine and others keep there: "0x" and hex digits.
  char old[32] = "";
  ssize_t n = getxattr(localPath.c_str(), kAttributes, old, sizeof old - 1);
  unsigned long bits = n > 0 ? std::strtoul(old, nullptr, 16) : 0;
  bits |= attribute == 'h' ? 0x2 : 0x4;
  char value[32];
  int length = std::snprintf(value, sizeof value, "0x%lx", bits);
  if (setxattr(localPath.c_str(), kAttributes, value,
               static_cast<std::size_t>(length), 0) != 0)
    throw std::runtime_error("cannot set the attributes of " + localPath);
}

std::string ProgramRunner::ExeName() const {
  return fs::path(program_).filename().string();
}

std::string ProgramRunner::ProgramPath(const std::string& localPath) const {
  if (!wine_) return localPath;
  std::string path;
  if (localPath.rfind(settingsBase_, 0) == 0)
    path = programBase_ + localPath.substr(settingsBase_.size());
  else
    path = wineRoot_ + localPath.substr(1);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

pid_t ProgramRunner::Start(const std::string& exe,
                           const std::vector<std::string>& args,
                           bool withoutAppData, int index,
                           const std::string& spelled,
                           const std::vector<std::string>& wrapper) const {
  HandOver(fs::path(exe).parent_path().string());
  // A user may have no configuration folder yet.
  if (fs::exists(settingsBase_)) HandOver(settingsBase_);
  std::string out = OutputPath("stdout", index);
  std::string err = OutputPath("stderr", index);
  pid_t pid = fork();
  if (pid == 0) {
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(outFd, 1);
    dup2(errFd, 2);
    int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    if (switchUser_ &&
        (setgroups(0, nullptr) != 0 || setresgid(gid_, gid_, gid_) != 0 ||
         setresuid(uid_, uid_, uid_) != 0))
      _exit(126);
    // Not for Wine, which would then look for its server elsewhere.
    if (!wine_) setenv("TMPDIR", temp_.c_str(), 1);
    if (withoutAppData) {
      unsetenv("XDG_CONFIG_HOME");
      unsetenv("HOME");
    }
    std::vector<char*> argv;
    for (const std::string& word : wrapper)
      argv.push_back(const_cast<char*>(word.c_str()));
    if (wine_) argv.push_back(const_cast<char*>("wine"));
    argv.push_back(
        const_cast<char*>(spelled.empty() ? exe.c_str() : spelled.c_str()));
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

RunResult ProgramRunner::Finish(pid_t pid, int index) const {
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standardOutput = ReadFile(OutputPath("stdout", index));
  result.standardError = ReadFile(OutputPath("stderr", index));
  return result;
}

std::string ProgramRunner::OutputPath(const char* stream, int index) const {
  return scratch_ + "/" + stream + std::to_string(index);
}

namespace {

// A program file is put in place whole, under a new name first: the file
// a run just killed may still be mapped for a moment, and cannot be
// written then.
void PutProgram(const std::string& from, const std::string& to) {
  std::string fresh = to + ".new";
  fs::copy_file(from, fresh, fs::copy_options::overwrite_existing);
  fs::rename(fresh, to);
}

}  // namespace

// The uninstaller ships beside the installer, as in the package, unless
// the folder is laid out as it shipped before there was one.
std::string ProgramRunner::Install(const std::string& folder) const {
  std::string exe = folder + ExeName();
  PutProgram(program_, exe);
  if (!uninstaller_.empty() && shipsUninstaller_)
    PutProgram(uninstaller_,
               folder + fs::path(uninstaller_).filename().string());
  return exe;
}

std::string ProgramRunner::PutUninstaller(const std::string& folder) const {
  std::string exe = folder + fs::path(uninstaller_).filename().string();
  PutProgram(uninstaller_, exe);
  return exe;
}

RunResult ProgramRunner::RunUninstaller(const std::string& folder) const {
  std::string exe = PutUninstaller(folder);
  RunResult result = Finish(Start(exe, {}, false, 0), 0);
  if (!shipsUninstaller_) fs::remove(exe);
  return result;
}

RunResult ProgramRunner::RunUninstallerKilledAfter(const std::string& folder,
                                                   int microseconds) const {
  std::string exe = PutUninstaller(folder);
  pid_t pid = Start(exe, {}, false, 0);
  usleep(static_cast<useconds_t>(microseconds));
  kill(pid, SIGKILL);
  RunResult result = Finish(pid, 0);
  if (!shipsUninstaller_) fs::remove(exe);
  return result;
}

// A traced process cannot be checked for leaks, which the sanitizers' leak
// check does by tracing it.
RunResult ProgramRunner::RunTraced(const std::string& folder,
                                   const std::string& trace) const {
  return Finish(Start(Install(folder), {}, false, 0, "",
                      {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f",
                       "-y", "-qq", "-o", trace, "-e",
                       "trace=openat,write,pwrite64,fsync,fdatasync,rename,"
                       "renameat,renameat2,link,linkat"}),
                0);
}

RunResult ProgramRunner::Run(const std::string& folder,
                             const std::vector<std::string>& args,
                             bool withoutAppData) const {
  if (withoutAppData && wine_)
    throw std::runtime_error("Wine always gives an application-data folder");
  return Finish(Start(Install(folder), args, withoutAppData, 0), 0);
}

RunResult ProgramRunner::RunInReadOnlyFolder(const std::string& folder,
                                             bool uninstaller) const {
  std::string exe = uninstaller ? PutUninstaller(folder) : Install(folder);
  HandOver(folder);
  auto write =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(folder, write, fs::perm_options::remove);
  RunResult result = Finish(Start(exe, {}, false, 0), 0);
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  if (uninstaller && !shipsUninstaller_) fs::remove(exe);
  return result;
}

RunResult ProgramRunner::RunWhileLogHeld(const std::string& folder,
                                         const std::string& heldLine) const {
  std::string exe = Install(folder), log = folder + "Log.txt";
  if (wine_) {
    // The prompt opens Log.txt for its output while the program runs.
    std::string hold = folder + "hold.cmd";
    WriteFile(hold, "@echo " + heldLine + ">\"" + ProgramPath(log) +
                        "\"\r\n@\"" + ProgramPath(exe) + "\" >>\"" +
                        ProgramPath(log) + "\"\r\n@exit /b %errorlevel%\r\n");
    return Finish(Start(hold, {}, false, 0), 0);
  }
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string line = heldLine + "\r\n";
  if (fd < 0 || flock(fd, LOCK_EX) != 0 ||
      write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("cannot hold " + log);
  RunResult result = Finish(Start(exe, {}, false, 0), 0);
  close(fd);
  return result;
}

RunResult ProgramRunner::RunKilledAfter(const std::string& folder,
                                        int microseconds) const {
  pid_t pid = Start(Install(folder), {}, false, 0);
  usleep(static_cast<useconds_t>(microseconds));
  kill(pid, SIGKILL);
  return Finish(pid, 0);
}

std::string ProgramRunner::UninstallerName() const {
  return fs::path(uninstaller_).filename().string();
}

RunResult ProgramRunner::RunAt(const std::string& exe) const {
  return RunAt(exe, "");
}

RunResult ProgramRunner::RunAt(const std::string& exe,
                               const std::string& spelled) const {
  RunResult result = Finish(Start(exe, {}, false, 0, spelled), 0);
  if (wine_) MustRun(AsRunUser("wineserver -w"));
  return result;
}

// The helper's output goes to files of its own, beside the program's.
constexpr int kHelperIndex = 99;

pid_t ProgramRunner::StartHelper(const std::string& exe,
                                 const std::vector<std::string>& args) const {
  return Start(exe, args, false, kHelperIndex);
}

int ProgramRunner::WaitFor(pid_t helper) const {
  return Finish(helper, kHelperIndex).exitCode;
}

// Under Wine the key of the registry; natively the file that stands for it.
std::map<std::string, std::string> ProgramRunner::UninstallEntry() const {
  std::map<std::string, std::string> values;
  std::string text;
  if (!wine_) {
    text = ReadFile(RecordsFolder() + "uninstall-entry.txt");
    for (std::size_t pos = 0, end;
         (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
      std::string line = text.substr(pos, end - pos);
      std::size_t eq = line.find('=');
      if (eq != std::string::npos)
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
  std::string out = scratch_ + "/entry.reg";
  std::string command =
      "wine reg export 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\"
      "Uninstall\\Ombrel' 'Z:" +
      out + "' /y >/dev/null 2>&1";
  fs::remove(out);
  if (std::system(AsRunUser(command).c_str()) != 0 || !fs::exists(out))
    return values;
  text = MustRun("iconv -f UTF-16 -t UTF-8 '" + out + "'");
  for (std::size_t pos = 0, end;
       (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t eq = line.find("\"=");
    if (line.empty() || line[0] != '"' || eq == std::string::npos) continue;
    std::string name = line.substr(1, eq - 1), value = line.substr(eq + 2);
    if (value.rfind("dword:", 0) == 0) {
      value = std::to_string(std::stoul(value.substr(6), nullptr, 16));
    } else {
      // A string: quoted, with its backslashes and quotes escaped.
      std::string plain;
      for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\') ++i;
        plain += value[i];
      }
      value = plain;
    }
    values[name] = value;
  }
  return values;
}

std::vector<RunResult> ProgramRunner::RunTogether(const std::string& folder,
                                                  int count) const {
  std::string exe = Install(folder);
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) pids.push_back(Start(exe, {}, false, i));
  std::vector<RunResult> results;
  for (int i = 0; i < count; ++i) results.push_back(Finish(pids[i], i));
  return results;
}
