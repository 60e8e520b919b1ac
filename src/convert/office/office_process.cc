// Starting and ending an office instance. The office is run with an argument vector, never
// through a shell, and never sees the user's own profile.
#include "convert/office/office_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char **environ;

namespace qv::office {
namespace {

// The office's own exit status that asks its launcher to start it again (after it set up a new
// profile, for example).
constexpr int kRestartRequested = 81;

std::string TempDirectory() {
  const char *t = std::getenv("TMPDIR");
  return t != nullptr && t[0] == '/' ? t : "/tmp";
}

// The value of key in one of the office's bootstrap settings files ("key=value" lines); empty
// when not found.
std::string SettingOf(const std::string &file, const std::string &key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

bool IsVersionText(const std::string &v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

// The office's version as its profile records it ("7.4"), from the product key of its
// bootstrap settings ("LibreOffice 7.4"); empty when not found.
std::string OfficeVersion(const std::string &program_dir) {
  std::string key = SettingOf(program_dir + "/bootstraprc", "ProductKey");
  size_t blank = key.rfind(' ');
  std::string v = blank == std::string::npos ? std::string() : key.substr(blank + 1);
  return IsVersionText(v) ? v : std::string();
}

void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.flush();
  if (!out) throw std::runtime_error("cannot write the office profile");
}

// Makes a new profile look like one this office version has already run in. Otherwise the
// first start sets up the extension cache and asks for a restart, and the second runs the
// graphics self-tests of a new version: a second and more, where a seeded start accepts in a
// fraction of one.
void SeedProfile(const std::string &profile_dir, const std::string &program_dir) {
  std::string user = profile_dir + "/user";
  std::string extensions = user + "/extensions";
  if (mkdir(user.c_str(), 0700) != 0 || mkdir(extensions.c_str(), 0700) != 0)
    throw std::runtime_error("cannot create the office profile");
  std::string build_id = SettingOf(program_dir + "/versionrc", "buildid");
  if (!build_id.empty()) WriteFile(extensions + "/buildid", build_id);
  // No lock file beside the files it writes (".~lock.NAME#"): one left by an office ended in the
  // middle of a save would make every later save to that name fail, and the conversions are
  // kept from writing the same file at once by their own lock.
  std::string items =
      "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"UseLocking\" "
      "oor:op=\"fuse\"><value>false</value></prop></item>\n";
  std::string version = OfficeVersion(program_dir);
  if (!version.empty()) {
    for (const char *group : {"Product", "Office"})
      items += std::string("<item oor:path=\"/org.openoffice.Setup/") + group +
               "\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>" + version +
               "</value></prop></item>\n";
    items +=
        "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"FirstStartWizardCompleted\" "
        "oor:op=\"fuse\"><value>true</value></prop></item>\n";
  }
  WriteFile(user + "/registrymodifications.xcu",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
            "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
                items + "</oor:items>\n");
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

// The environment of the office: ours, with a UTF-8 character type so that file names beyond
// ASCII keep their bytes, and with its temporary files inside the profile, so that an office
// that is killed leaves none of them behind.
std::vector<std::string> OfficeEnvironment(const std::string &temp_dir) {
  std::vector<std::string> env;
  for (char **e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
  env.emplace_back("TMPDIR=" + temp_dir);
  auto value = [&](const char *name) -> std::string {
    const char *v = std::getenv(name);
    return v != nullptr ? v : "";
  };
  std::string ctype = value("LC_ALL");
  if (ctype.empty()) ctype = value("LC_CTYPE");
  if (ctype.empty()) ctype = value("LANG");
  bool utf8 = ctype.find("UTF-8") != std::string::npos || ctype.find("utf8") != std::string::npos;
  if (!utf8) {
    std::erase_if(env, [](const std::string &s) { return s.rfind("LC_ALL=", 0) == 0; });
    env.emplace_back("LC_ALL=C.UTF-8");
  }
  env.emplace_back("SAL_USE_VCLPLUGIN=svp");
  return env;
}

// A profile's folder: the prefix of its name, the file inside that names the process that made
// it, and the office's temporary folder inside.
constexpr const char *kProfilePrefix = "qvoffice-";
constexpr const char *kOwnerFile = "owner";
constexpr const char *kTempFolder = "tmp";

void RemoveTree(const std::string &path) {
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Whether the profile folder name in temp (known to be a folder of ours, not a link) was made by
// a process that has ended: its owner file names a process that no longer exists. A folder
// without one is being made, or is not ours to judge.
bool OwnerHasEnded(int temp_fd, const std::string &name) {
  int fd = openat(temp_fd, (name + "/" + kOwnerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  char *end = nullptr;
  long pid = std::strtol(text, &end, 10);
  if (pid <= 0 || end == text || *end != '\n') return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The file in a profile that lists the office's listening sockets, a path a line.
constexpr const char *kSocketsFile = "sockets";

// Removes a pipe an office of ours made and left: only a socket of this user whose name is the
// office's own pipe pattern.
void RemoveOfficeSocket(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.compare(slash + 1, 9, "OSL_PIPE_") != 0) return;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) unlink(path.c_str());
}

// Removes the profiles in temp left by processes of this user that ended without removing them
// (killed in the middle of a conversion). Only folders of the profile's name pattern owned by
// this user are considered, never a link.
void RemoveStaleProfiles(const std::string &temp) {
  int temp_fd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (temp_fd < 0) return;
  DIR *dir = fdopendir(temp_fd);
  if (dir == nullptr) {
    close(temp_fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    // mkdtemp's six characters after the prefix
    if (name.size() != std::strlen(kProfilePrefix) + 6 || name.rfind(kProfilePrefix, 0) != 0)
      continue;
    struct stat st;
    if (fstatat(temp_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid())
      continue;
    if (OwnerHasEnded(temp_fd, name)) stale.push_back(name);
  }
  closedir(dir);
  for (const std::string &name : stale) {
    // Its office was killed with it, and left its pipes.
    std::ifstream sockets(temp + "/" + name + "/" + kSocketsFile);
    for (std::string path; std::getline(sockets, path);) RemoveOfficeSocket(path);
    RemoveTree(temp + "/" + name);
  }
}

}  // namespace

std::string FileUrl(const std::string &absolute_path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : absolute_path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}

OfficeProcess::~OfficeProcess() { End(); }

void OfficeProcess::Start(const std::string &program_dir, const std::string &pipe_name) {
  std::string temp = TempDirectory();
  RemoveStaleProfiles(temp);
  std::string tmpl = temp + "/" + kProfilePrefix + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
    throw std::runtime_error(std::string("cannot create the office profile: ") +
                             std::strerror(errno));
  profile_dir_ = buf.data();
  // Named after this process, so that a later start can tell the profile was left behind when
  // this process is gone; written in full before it gets its name.
  WriteFile(profile_dir_ + "/" + kOwnerFile + ".new", std::to_string(getpid()) + "\n");
  if (rename((profile_dir_ + "/" + kOwnerFile + ".new").c_str(),
             (profile_dir_ + "/" + kOwnerFile).c_str()) != 0 ||
      mkdir((profile_dir_ + "/" + kTempFolder).c_str(), 0700) != 0)
    throw std::runtime_error("cannot create the office profile");
  SeedProfile(profile_dir_, program_dir);
  program_dir_ = program_dir;
  pipe_name_ = pipe_name;
  Spawn();
}

bool OfficeProcess::RestartIfAsked() {
  if (Running() || !WIFEXITED(status_) || WEXITSTATUS(status_) != kRestartRequested) return false;
  Spawn();
  return true;
}

void OfficeProcess::Spawn() {
  // Everything the child needs is made before fork: after it, only system calls.
  std::string binary = program_dir_ + "/soffice.bin";
  std::vector<std::string> args = {
      binary,
      "-env:UserInstallation=" + FileUrl(profile_dir_),
      "--headless",
      "--invisible",
      "--nologo",
      "--nodefault",
      "--norestore",
      "--nolockcheck",
      "--accept=pipe,name=" + pipe_name_ + ";urp;StarOffice.ComponentContext",
  };
  std::vector<std::string> env = OfficeEnvironment(profile_dir_ + "/" + kTempFolder);
  std::vector<char *> argv, envp;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("cannot start the office: ") + std::strerror(errno));
  if (pid == 0) {
    setpgid(0, 0);
    // The office dies with the thread that started it, so that a host killed in the middle of a
    // conversion leaves no office behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    close_range(3, ~0u, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also from here, so that the group exists before any kill
  pid_ = pid;
  status_ = -1;
}

bool OfficeProcess::Running() {
  pid_t pid = pid_;
  if (pid <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == pid || (r < 0 && errno == ECHILD)) {
    status_ = r == pid ? status : 0;
    pid_ = -1;
    return false;
  }
  return true;
}

bool OfficeProcess::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

long long OfficeProcess::CpuTime() const { return CpuTimeOf(pid_); }

long long OfficeProcess::CpuTimeOf(int pid) {
  if (pid <= 0) return -1;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  // The command name in parentheses may hold blanks; the fields after it are plain numbers, the
  // user and system times the 12th and 13th of them.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  long long user = -1, system = -1;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) user = std::strtoll(field.c_str(), nullptr, 10);
    if (i == 13) system = std::strtoll(field.c_str(), nullptr, 10);
  }
  return user < 0 || system < 0 ? -1 : user + system;
}

void OfficeProcess::Kill() {
  pid_t pid = pid_;
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

void OfficeProcess::NoteSockets() {
  pid_t pid = pid_;
  if (pid <= 0) return;
  // The office's open sockets, by inode...
  std::vector<std::string> inodes;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR *dir = opendir(fd_dir.c_str())) {
    while (const dirent *e = readdir(dir)) {
      char target[64];
      ssize_t n = readlink((fd_dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string link(target, static_cast<size_t>(n));
      if (link.rfind("socket:[", 0) == 0 && link.back() == ']') inodes.push_back(link.substr(8, link.size() - 9));
    }
    closedir(dir);
  }
  // ... and those of them that have a path: "Num RefCount Protocol Flags Type St Inode Path".
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path) || path[0] != '/') continue;
    for (const std::string &i : inodes)
      if (i == inode && std::find(sockets_.begin(), sockets_.end(), path) == sockets_.end()) sockets_.push_back(path);
  }
  // Kept in the profile as well, for the start that finds it left behind by a process killed
  // with its office.
  std::string list;
  for (const std::string &path : sockets_) list += path + "\n";
  try {
    WriteFile(profile_dir_ + "/" + kSocketsFile, list);
  } catch (const std::runtime_error &) {
    // Only the clean-up after a kill of this process needs it.
  }
}

void OfficeProcess::End() {
  pid_t pid = pid_;
  if (pid > 0) {
    Kill();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    pid_ = -1;
  }
  // An office that was killed left its pipes: sockets of this user, which nothing listens on
  // any more once the office is gone.
  for (const std::string &path : sockets_) RemoveOfficeSocket(path);
  sockets_.clear();
  if (!profile_dir_.empty()) {
    RemoveTree(profile_dir_);
    profile_dir_.clear();
  }
}

}  // namespace qv::office
