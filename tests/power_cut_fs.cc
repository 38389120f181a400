// A file system for the power-cut tests: it passes every operation through
// to a backing folder and keeps beside it what a power cut would leave of
// that folder under the POSIX minimum, then cuts the power at a chosen
// moment and writes that durable state out as a folder.
//
// The model, kept simple on purpose:
// - Everything in the backing folder when it is mounted is durable.
// - A file's bytes are durable as they stand when the file is synced
//   (fsync or fdatasync); until then the durable bytes are those of its
//   last sync, or none for a file made since the mount. With --eager-data
//   the cut takes every file's bytes as they stand instead, the other
//   outcome the minimum allows (a write in place may then be torn).
// - A folder's names (files made, renamed, linked, unlinked, folders made
//   and removed) are durable as they stand when the folder is synced; until
//   then the durable names are those of its last sync. So a name renamed
//   from one folder into another appears in the target once the target is
//   synced and leaves the source once the source is synced: in between
//   the durable state holds both names, as links of one file.
// - Files are told apart by their inode in the backing folder, held open
//   from the moment the durable state names them so that no later file
//   takes the same number.
// Metadata other than names and bytes is not modelled: a file written out
// takes the mode it has at the cut.
//
// The power is cut after the Nth sync (--cut-after-sync N), after the Nth
// operation that changes something (--cut-after-op N; with --torn-write,
// where that operation is a write, only the first half of its bytes are
// written), or in place of the
// Nth rename whose target lies in a SETTINGS folder (--cut-at-rename N);
// from then on every operation fails with EIO and the durable state is
// written to the folder --durable names. --counts FILE gets, at unmount,
// the number of syncs, changing operations and renames into SETTINGS
// that went through, for a dry run to size the table.
//
//   power_cut_fs BACKING MOUNT --durable OUT [--counts FILE]
//                [--cut-after-sync N | --cut-after-op N | --cut-at-rename N]
//                [--eager-data] [--torn-write]
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct DurableState {
  std::map<ino_t, int> held;           // descriptors that keep inodes alive
  std::map<ino_t, std::string> bytes;  // each file's durable bytes
  std::map<ino_t, std::map<std::string, ino_t>> names;  // each folder's
  std::set<ino_t> folders;
  ino_t root = 0;
};

struct PowerCutFs {
  std::string backing;
  std::string durableOut;
  std::string countsOut;
  long cutAfterSync = 0, cutAfterOp = 0, cutAtRename = 0;
  bool eagerData = false;
  bool tornWrite = false;
  long syncs = 0, ops = 0, renames = 0;
  bool cut = false;
  DurableState state;
};

PowerCutFs& Fs() {
  return *static_cast<PowerCutFs*>(fuse_get_context()->private_data);
}

std::string Backing(const char* path) {
  return Fs().backing + (path ? path : "");
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, buffer, sizeof buffer, at)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

// Holds the inode at `path` open, once; gives its number, or 0.
ino_t Hold(DurableState& state, const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (!state.held.count(st.st_ino)) {
    int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    state.held[st.st_ino] = fd;
  }
  if (S_ISDIR(st.st_mode)) state.folders.insert(st.st_ino);
  return st.st_ino;
}

// The folder's names as they stand become durable.
void SyncFolder(DurableState& state, const std::string& folder) {
  ino_t ino = Hold(state, folder);
  std::map<std::string, ino_t> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (ino_t child = Hold(state, folder + "/" + name)) names[name] = child;
    }
    closedir(dir);
  }
  state.names[ino] = names;
}

std::string LiveBytes(const DurableState& state, ino_t ino) {
  std::string self = "/proc/self/fd/" + std::to_string(state.held.at(ino));
  int fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string bytes = ReadAll(fd);
  close(fd);
  return bytes;
}

// The file's bytes as they stand become durable. They are read through a
// descriptor of its own: the caller's may be open for writing alone.
void SyncFile(DurableState& state, const std::string& path) {
  if (ino_t ino = Hold(state, path)) state.bytes[ino] = LiveBytes(state, ino);
}

// The same for a file open at `fd`, which may have no name left.
void SyncOpenFile(DurableState& state, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  if (!state.held.count(st.st_ino)) {
    int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return;
    state.held[st.st_ino] = held;
  }
  state.bytes[st.st_ino] = LiveBytes(state, st.st_ino);
}

// All that is there at the mount is durable.
void TakeAll(DurableState& state, const std::string& folder) {
  SyncFolder(state, folder);
  for (const auto& [name, ino] : state.names[Hold(state, folder)]) {
    std::string path = folder + "/" + name;
    if (state.folders.count(ino)) {
      TakeAll(state, path);
    } else {
      SyncFile(state, path);
    }
  }
}

void WriteOut(const PowerCutFs& fs, ino_t folder, const std::string& out,
              std::map<ino_t, std::string>& written, int depth) {
  mkdir(out.c_str(), 0755);
  auto names = fs.state.names.find(folder);
  if (names == fs.state.names.end() || depth > 64) return;
  for (const auto& [name, ino] : names->second) {
    std::string path = out + "/" + name;
    if (fs.state.folders.count(ino)) {
      WriteOut(fs, ino, path, written, depth + 1);
      continue;
    }
    auto first = written.find(ino);
    if (first != written.end() &&
        link(first->second.c_str(), path.c_str()) == 0)
      continue;
    std::string bytes;
    if (fs.eagerData) {
      bytes = LiveBytes(fs.state, ino);
    } else if (fs.state.bytes.count(ino)) {
      bytes = fs.state.bytes.at(ino);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    struct stat st;
    if (fstat(fs.state.held.at(ino), &st) == 0)
      chmod(path.c_str(), st.st_mode & 07777);
    written[ino] = path;
  }
}

void CutPower(PowerCutFs& fs) {
  if (fs.cut) return;
  fs.cut = true;
  std::map<ino_t, std::string> written;
  WriteOut(fs, fs.state.root, fs.durableOut, written, 0);
  std::ofstream(fs.durableOut + ".done") << "cut\n";
}

// Every operation first asks this; true once the power is off.
bool Off() { return Fs().cut; }

// A changing operation that went through counts.
int Changed(int result) {
  PowerCutFs& fs = Fs();
  if (result >= 0 && ++fs.ops == fs.cutAfterOp) CutPower(fs);
  return result;
}

int Synced(int result) {
  PowerCutFs& fs = Fs();
  if (result >= 0 && ++fs.syncs == fs.cutAfterSync) CutPower(fs);
  return Changed(result);
}

int Result(int r) { return r < 0 ? -errno : r; }

int DoGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (Off()) return -EIO;
  if (fi) return Result(fstat(static_cast<int>(fi->fh), st));
  return Result(lstat(Backing(path).c_str(), st));
}

int DoAccess(const char* path, int mask) {
  if (Off()) return -EIO;
  return Result(access(Backing(path).c_str(), mask));
}

int DoReadlink(const char* path, char* buffer, size_t size) {
  if (Off()) return -EIO;
  ssize_t n = readlink(Backing(path).c_str(), buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = '\0';
  return 0;
}

int DoMkdir(const char* path, mode_t mode) {
  if (Off()) return -EIO;
  return Changed(Result(mkdir(Backing(path).c_str(), mode)));
}

int DoUnlink(const char* path) {
  if (Off()) return -EIO;
  return Changed(Result(unlink(Backing(path).c_str())));
}

int DoRmdir(const char* path) {
  if (Off()) return -EIO;
  return Changed(Result(rmdir(Backing(path).c_str())));
}

int DoSymlink(const char* target, const char* path) {
  if (Off()) return -EIO;
  return Changed(Result(symlink(target, Backing(path).c_str())));
}

int DoRename(const char* from, const char* to, unsigned int flags) {
  if (Off()) return -EIO;
  PowerCutFs& fs = Fs();
  std::string target = to;
  std::string folder = target.substr(0, target.rfind('/') + 1);
  if (folder.find("/SETTINGS/") != std::string::npos &&
      ++fs.renames == fs.cutAtRename) {
    CutPower(fs);
    return -EIO;
  }
  return Changed(Result(renameat2(AT_FDCWD, Backing(from).c_str(), AT_FDCWD,
                                  Backing(to).c_str(), flags)));
}

int DoLink(const char* from, const char* to) {
  if (Off()) return -EIO;
  return Changed(Result(link(Backing(from).c_str(), Backing(to).c_str())));
}

int DoChmod(const char* path, mode_t mode, fuse_file_info* fi) {
  if (Off()) return -EIO;
  if (fi) return Changed(Result(fchmod(static_cast<int>(fi->fh), mode)));
  return Changed(Result(chmod(Backing(path).c_str(), mode)));
}

int DoChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  if (Off()) return -EIO;
  if (fi) return Changed(Result(fchown(static_cast<int>(fi->fh), uid, gid)));
  return Changed(Result(lchown(Backing(path).c_str(), uid, gid)));
}

int DoTruncate(const char* path, off_t size, fuse_file_info* fi) {
  if (Off()) return -EIO;
  if (fi) return Changed(Result(ftruncate(static_cast<int>(fi->fh), size)));
  return Changed(Result(truncate(Backing(path).c_str(), size)));
}

int DoUtimens(const char* path, const timespec times[2], fuse_file_info* fi) {
  if (Off()) return -EIO;
  if (fi) return Changed(Result(futimens(static_cast<int>(fi->fh), times)));
  return Changed(Result(
      utimensat(AT_FDCWD, Backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW)));
}

int DoOpen(const char* path, fuse_file_info* fi) {
  if (Off()) return -EIO;
  int fd = open(Backing(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return (fi->flags & O_TRUNC) ? Changed(0) : 0;
}

int DoCreate(const char* path, mode_t mode, fuse_file_info* fi) {
  if (Off()) return -EIO;
  int fd = open(Backing(path).c_str(), fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return Changed(0);
}

int DoRead(const char*, char* buffer, size_t size, off_t at,
           fuse_file_info* fi) {
  if (Off()) return -EIO;
  return Result(
      static_cast<int>(pread(static_cast<int>(fi->fh), buffer, size, at)));
}

int DoWrite(const char*, const char* buffer, size_t size, off_t at,
            fuse_file_info* fi) {
  if (Off()) return -EIO;
  PowerCutFs& fs = Fs();
  // A write the cut falls in reaches the disk in part.
  if (fs.tornWrite && fs.ops + 1 == fs.cutAfterOp && size > 1) size /= 2;
  return Changed(Result(
      static_cast<int>(pwrite(static_cast<int>(fi->fh), buffer, size, at))));
}

ssize_t DoCopyFileRange(const char*, fuse_file_info* in, off_t inAt,
                        const char*, fuse_file_info* out, off_t outAt,
                        size_t size, int flags) {
  if (Off()) return -EIO;
  ssize_t n = copy_file_range(static_cast<int>(in->fh), &inAt,
                              static_cast<int>(out->fh), &outAt, size,
                              static_cast<unsigned>(flags));
  if (n < 0) return -errno;
  Changed(0);
  return n;
}

int DoStatfs(const char* path, struct statvfs* st) {
  if (Off()) return -EIO;
  return Result(statvfs(Backing(path).c_str(), st));
}

int DoFlush(const char*, fuse_file_info*) { return Off() ? -EIO : 0; }

int DoRelease(const char*, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int DoFsync(const char*, int, fuse_file_info* fi) {
  if (Off()) return -EIO;
  SyncOpenFile(Fs().state, static_cast<int>(fi->fh));
  return Synced(0);
}

int DoOpendir(const char* path, fuse_file_info* fi) {
  if (Off()) return -EIO;
  DIR* dir = opendir(Backing(path).c_str());
  if (!dir) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}

int DoReaddir(const char*, void* buffer, fuse_fill_dir_t fill, off_t,
              fuse_file_info* fi, fuse_readdir_flags) {
  if (Off()) return -EIO;
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  rewinddir(dir);
  while (dirent* entry = readdir(dir)) {
    struct stat st = {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags{})) break;
  }
  return 0;
}

int DoReleasedir(const char*, fuse_file_info* fi) {
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int DoFsyncdir(const char* path, int, fuse_file_info*) {
  if (Off()) return -EIO;
  std::string folder = Backing(path);
  if (folder.back() == '/') folder.pop_back();
  SyncFolder(Fs().state, folder);
  return Synced(0);
}

void* DoInit(fuse_conn_info*, fuse_config* config) {
  // The kernel asks for every lookup and attribute, so that none is
  // answered from its caches once the power is off.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // An open file that is unlinked goes at once, as it does on a disk's file
  // system, not under a hidden name that a folder's sync would make
  // durable.
  config->hard_remove = 1;
  return fuse_get_context()->private_data;
}

void DoDestroy(void* data) {
  PowerCutFs& fs = *static_cast<PowerCutFs*>(data);
  if (fs.countsOut.empty()) return;
  std::ofstream(fs.countsOut) << "syncs " << fs.syncs << "\nops " << fs.ops
                              << "\nrenames " << fs.renames << "\n";
}

fuse_operations Operations() {
  fuse_operations ops = {};
  ops.getattr = DoGetattr;
  ops.access = DoAccess;
  ops.readlink = DoReadlink;
  ops.mkdir = DoMkdir;
  ops.unlink = DoUnlink;
  ops.rmdir = DoRmdir;
  ops.symlink = DoSymlink;
  ops.rename = DoRename;
  ops.link = DoLink;
  ops.chmod = DoChmod;
  ops.chown = DoChown;
  ops.truncate = DoTruncate;
  ops.utimens = DoUtimens;
  ops.open = DoOpen;
  ops.create = DoCreate;
  ops.read = DoRead;
  ops.write = DoWrite;
  ops.copy_file_range = DoCopyFileRange;
  ops.statfs = DoStatfs;
  ops.flush = DoFlush;
  ops.release = DoRelease;
  ops.fsync = DoFsync;
  ops.opendir = DoOpendir;
  ops.readdir = DoReaddir;
  ops.releasedir = DoReleasedir;
  ops.fsyncdir = DoFsyncdir;
  ops.init = DoInit;
  ops.destroy = DoDestroy;
  return ops;
}

std::string Cwd() {
  char* cwd = getcwd(nullptr, 0);
  std::string path = cwd ? cwd : "";
  std::free(cwd);
  return path;
}

int Usage() {
  std::fprintf(stderr,
               "usage: power_cut_fs BACKING MOUNT --durable OUT [--counts "
               "FILE] [--cut-after-sync N | --cut-after-op N | "
               "--cut-at-rename N] [--eager-data] [--torn-write]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  PowerCutFs fs;
  char* real = realpath(argv[1], nullptr);
  if (!real) return Usage();
  fs.backing = real;
  std::free(real);
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--eager-data") {
      fs.eagerData = true;
      continue;
    }
    if (option == "--torn-write") {
      fs.tornWrite = true;
      continue;
    }
    if (i + 1 == argc) return Usage();
    std::string value = argv[++i];
    if (option == "--durable")
      fs.durableOut = value;
    else if (option == "--counts")
      fs.countsOut = value;
    else if (option == "--cut-after-sync")
      fs.cutAfterSync = std::stol(value);
    else if (option == "--cut-after-op")
      fs.cutAfterOp = std::stol(value);
    else if (option == "--cut-at-rename")
      fs.cutAtRename = std::stol(value);
    else
      return Usage();
  }
  if (fs.durableOut.empty()) return Usage();
  // FUSE's main loop runs in the root folder.
  for (std::string* path : {&fs.durableOut, &fs.countsOut})
    if (!path->empty() && (*path)[0] != '/') *path = Cwd() + "/" + *path;
  TakeAll(fs.state, fs.backing);
  fs.state.root = Hold(fs.state, fs.backing);
  // In the foreground, one request at a time, so that the count of
  // operations is the same on every run.
  std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"),
                             const_cast<char*>("-s")};
  fuse_operations ops = Operations();
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, &fs);
}
