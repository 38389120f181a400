// The least work a native install needs, done as durably as the installer
// does it: the benchmark's floor. One process, no shell. For each version
// 9 to 17 whose enu/ folder exists, under $XDG_CONFIG_HOME/Freedom
// Scientific/JAWS/: a small record (about 1 KB) written and synced in the
// installer's own folder before the version's changes; every script beside
// this program in Scripts/ copied into enu/, and for 16 and 17 Sapi/Ombrel.VPF
// into VoiceProfiles/; each settings file the run changes rewritten once,
// its old bytes and then the section text (the list file) or the two active
// keys (DEFAULT.JCF), into a new file that is synced and renamed over the old
// one. Once, the uninstaller beside this program is copied into the
// installer's own folder. It checks nothing and logs nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool ReadFile(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok) bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (ok && done < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  close(fd);
  return ok;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A copy by the kernel, unsynced, as a copy of the installer's is.
bool Copy(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  int out = fstat(in, &st) == 0
                ? open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                       st.st_mode & 0777)
                : -1;
  bool ok = out >= 0;
  for (off_t left = st.st_size; ok && left > 0;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr,
                                static_cast<std::size_t>(left), 0);
    ok = n > 0;
    left -= n;
  }
  if (out >= 0) close(out);
  close(in);
  return ok;
}

// The old bytes and `text` in a new file, synced, then renamed over the old.
bool Rewrite(const std::string& path, const std::string& text) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) return false;
  std::string temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes + text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok && rename(temp.c_str(), path.c_str()) == 0;
}

bool WriteSynced(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

std::string ProgramFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1);
}

std::vector<std::string> Scripts(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_type == DT_REG) names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

}  // namespace

int main() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config) return 2;
  const std::string base = std::string(config) + "/";
  const std::string app = ProgramFolder();
  const std::string records = base + "Ombrel/";
  const std::vector<std::string> scripts = Scripts(app + "Scripts/");
  std::string section;
  if (!ReadFile(app + "Sapi/MainSection.txt", &section)) return 2;
  const std::string keys =
      "ActiveVoiceProfileName=Ombrel\r\nActive=80\r\nVoiceProfile80=Ombrel\r\n";
  const std::string record(1024, 'r');
  bool ok = true;
  for (int version = 9; version <= 17; ++version) {
    std::string root = base + "Freedom Scientific/JAWS/" +
                       std::to_string(version) + ".0/SETTINGS/";
    struct stat st;
    if (stat((root + "enu").c_str(), &st) != 0) continue;
    std::string folder = records + "JAWS " + std::to_string(version) + "/";
    mkdir(records.c_str(), 0777);
    mkdir(folder.c_str(), 0777);
    ok = WriteSynced(folder + "record.txt", record) && ok;
    for (const std::string& name : scripts)
      ok = Copy(app + "Scripts/" + name, root + "enu/" + name) && ok;
    if (version >= 16)
      ok = Copy(app + "Sapi/Ombrel.VPF", root + "VoiceProfiles/Ombrel.VPF") &&
           ok;
    if (version >= 13) {
      ok = Rewrite(root + "VoiceProfiles.INI", section) && ok;
      ok = Rewrite(root + "enu/DEFAULT.JCF", keys) && ok;
    } else {
      ok = Rewrite(root + "enu/DEFAULT.JCF", section + keys) && ok;
    }
  }
  ok = Copy(app + "ombrel-uninstall", records + "ombrel-uninstall") && ok;
  if (!ok) std::fputs("native floor: a step failed\n", stderr);
  return ok ? 0 : 1;
}
