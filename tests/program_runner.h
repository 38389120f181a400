// Runs the installer under test as a user would: copied into a folder of its
// own, started without arguments, as an ordinary user, so that permissions
// count. OMBREL_PROGRAM names the program and OMBREL_RUNNER says how to
// start it: "native", or "wine" for the Windows program, which then runs in
// a Wine prefix made for this test run. Tests run by root start the program
// as the unprivileged user 65534 ("nobody"), over files handed to it.
// OMBREL_UNINSTALLER names the uninstaller that ships beside it, unless
// OMBREL_WITHOUT_UNINSTALLER is set: the installer's folder then holds only
// the program and its data, and the uninstaller is put there only to run
// it, as the package's uninstaller is run. Two more
// settings place the folders where real users have them:
// OMBREL_APPDATA_NAME names the user whose application-data folder the
// program is given (a folder of that name), and OMBREL_APP_FOLDER is a
// relative path below each test's folder where the program is put.
//
// Built for Windows (program_runner_win32.cc), the runner is itself a
// Windows program, on Windows or under Wine: it makes the fixtures with the
// Win32 file functions, points the user's shell folders at an
// application-data folder of its own for the run, and starts the program
// with CreateProcessW; OMBREL_RUNNER is not read there. Only the part of
// the interface that the shared table uses is built there. Local paths are
// UTF-8 there too, with forward slashes.
#ifndef OMBREL_TESTS_PROGRAM_RUNNER_H_
#define OMBREL_TESTS_PROGRAM_RUNNER_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct RunResult {
  int exitCode;
  std::string standardOutput;
  std::string standardError;
};

class ProgramRunner {
 public:
  // The runner of this test process, set up on first use.
  static ProgramRunner& Get();
  ~ProgramRunner();

  // The folder that stands for the user's roaming application data, as a
  // local path; every run of the program looks for settings below it.
  const std::string& SettingsBase() const { return settingsBase_; }

  // A local path as the program spells it.
  std::string ProgramPath(const std::string& localPath) const;

  // Where below a test's folder the program stands: empty, or a relative
  // path ending with a slash.
  const std::string& AppFolder() const { return appFolder_; }

  // Copies the program into `folder` (a local path ending with a slash)
  // and runs it there with `args`; `withoutAppData` runs it where the
  // system gives no application-data folder, which only the native program
  // can be made to. Everything below `folder` and the application-data
  // folder is first handed to the user the program runs as.
  RunResult Run(const std::string& folder,
                const std::vector<std::string>& args = {},
                bool withoutAppData = false) const;

  // Runs the uninstaller, copied into `folder`, as a user would.
  RunResult RunUninstaller(const std::string& folder) const;

  // The user's temporary folder, made for this test run, as a local path
  // ending with a slash.
  const std::string& TempFolder() const { return temp_; }

  // Runs the program (or, with `uninstaller`, the uninstaller) copied into
  // `folder` while the folder may not be written.
  RunResult RunInReadOnlyFolder(const std::string& folder,
                                bool uninstaller) const;

  // Runs the program in `folder` while another holds its Log.txt open for
  // writing, as a run of another user from the same folder does, after
  // writing `heldLine` and CR LF into it. Under Wine the holder is the
  // command prompt that starts the program, so `folder` must be one that it
  // can spell.
  RunResult RunWhileLogHeld(const std::string& folder,
                            const std::string& heldLine) const;

  // The folder of the installer's own records, as a local path.
  std::string RecordsFolder() const { return settingsBase_ + "/Ombrel/"; }

  std::string UninstallerName() const;

  // Runs the program in `folder` and kills it after `microseconds`, unless
  // it has ended before; the exit code is -1 when it was killed.
  RunResult RunKilledAfter(const std::string& folder, int microseconds) const;

  // Runs the uninstaller in `folder` and kills it after `microseconds`,
  // unless it has ended before; the exit code is -1 when it was killed.
  RunResult RunUninstallerKilledAfter(const std::string& folder,
                                      int microseconds) const;

  // Runs the program in `folder` under strace, which writes the file calls
  // it makes, with the paths of their descriptors, to `trace`.
  RunResult RunTraced(const std::string& folder,
                      const std::string& trace) const;

  // Runs the program file at `exe` where it stands, and waits until every
  // process it left behind has ended.
  RunResult RunAt(const std::string& exe) const;
  // The same, started by `spelled`, another spelling of its path.
  RunResult RunAt(const std::string& exe, const std::string& spelled) const;

  // Starts `exe`, a helper program of the tests (a local path), with
  // `args`, as the program is started, and does not wait for it; WaitFor
  // gives its exit code once it has ended.
  pid_t StartHelper(const std::string& exe,
                    const std::vector<std::string>& args) const;
  int WaitFor(pid_t helper) const;

  // The values of the uninstaller's entry in the user's list of apps, by
  // name; empty when there is none.
  std::map<std::string, std::string> UninstallEntry() const;

  // Starts `count` runs of the program in `folder` at once, as a user who
  // opens it twice does, and waits for all of them.
  std::vector<RunResult> RunTogether(const std::string& folder,
                                     int count) const;

  bool UnderWine() const { return wine_; }

  // Whether the uninstaller stands beside the installer when it runs.
  bool ShipsUninstaller() const { return shipsUninstaller_; }

  // Gives a file the hidden ('h') or system ('s') attribute the way the
  // program's system keeps it: under Wine through Windows' own attrib. The
  // folders above the file must be the run user's already.
  void AddAttribute(const std::string& localPath, char attribute) const;

  // Makes everything at and below `localPath` the run user's own.
  void HandOver(const std::string& localPath) const;

  // The program's file name.
  std::string ExeName() const;

 private:
  ProgramRunner();
  std::string Install(const std::string& folder) const;
  pid_t Start(const std::string& exe, const std::vector<std::string>& args,
              bool withoutAppData, int index, const std::string& spelled = "",
              const std::vector<std::string>& wrapper = {}) const;
  std::string PutUninstaller(const std::string& folder) const;
  RunResult Finish(pid_t pid, int index) const;
  std::string OutputPath(const char* stream, int index) const;
  // `command` for the shell, run as the user the program runs as.
  std::string AsRunUser(const std::string& command) const;

  std::string program_;
#ifdef _WIN32
  // The user's shell-folder values for the application data, as they were
  // before the run pointed them at settingsBase_; put back at the end.
  struct SavedValue {
    std::string key;
    bool present = false;
    unsigned long type = 0;
    std::wstring data;
  };
  std::vector<SavedValue> savedAppData_;
#else
  bool switchUser_ = false;  // root runs the program as uid_ and gid_
  uid_t uid_ = 0;
  gid_t gid_ = 0;
#endif
  bool wine_ = false;
  std::string scratch_;       // removed at the end
  std::string temp_;          // local path
  std::string settingsBase_;  // local path
  std::string programBase_;   // the same, as the program spells it
  std::string wineRoot_;      // how Wine spells "/"
  std::string appFolder_;
  std::string uninstaller_;  // empty when the tests have none
  bool shipsUninstaller_ = true;
};

// Runs a command line through the shell and gives its standard output, or
// fails the test process when the command fails.
std::string MustRun(const std::string& command);

#endif  // OMBREL_TESTS_PROGRAM_RUNNER_H_
